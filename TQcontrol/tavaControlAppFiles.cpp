// The replay's files: opening a set of recordings (one file per acquisition
// host, recorded together) and reading their records merged by time.
#include "tavaControlApp.h"

bool tavaControlApp::_openFiles(unsigned i) {
  _closeFiles();
  if (i < _fileList.size()) {
    const UtilArray<UtilString, 1024u>& set = _fileList[i];
    for (index_t k = 0; k < set.size(); ++k) {
      if (!set[k].str())
        continue;
      if (TavaFile* file = TavaFile::open(set[k]))
        _files += file;
    }
  }
  _fileData.size(_files.size());
  return _files.size() > 0;
}

void tavaControlApp::_closeFiles() {
  for (index_t i = 0; i < _files.size(); ++i)
    delete _files[i];
  _files.empty();
  _fileData.empty();
}

TavaData tavaControlApp::_readFiles() {
  index_t earliest = _files.size();
  for (index_t i = 0; i < _files.size(); ++i) {
    if (!_fileData[i])
      _fileData[i] = _files[i]->read();
    if (_fileData[i] && (earliest == _files.size() || _fileData[i]->time < _fileData[earliest]->time))
      earliest = i;
  }
  if (earliest == _files.size())
    return TavaData();
  TavaData next = _fileData[earliest];
  _fileData[earliest] = TavaData();
  return next;
}
