// The replay's files: opening a set of recordings (one file per acquisition
// host, recorded together) and reading their records merged by time.
#include "tavaControlApp.h"

bool tavaControlApp::_openFiles(unsigned i) {
  UtilArray<TavaFile*, 0u> opened;
  std::vector<fileend_t> ends;
  if (i < _fileList.size()) {
    const UtilArray<UtilString, 1024u>& set = _fileList[i];
    for (index_t k = 0; k < set.size(); ++k) {
      if (!set[k].str())
        continue;
      if (TavaFile* file = TavaFile::open(set[k])) {
        opened += file;
        ends.push_back({file->error(), false});
      }
    }
  }
  if (opened.size() == 0)
    return false;
  _closeFiles();
  _files = opened;
  _fileEnds = std::move(ends);
  _fileData.size(_files.size());
  return true;
}

void tavaControlApp::_closeFiles() {
  for (index_t i = 0; i < _files.size(); ++i)
    delete _files[i];
  _files.empty();
  _fileData.empty();
  _fileEnds.clear();
}

TavaData tavaControlApp::_readFiles() {
  index_t earliest = _files.size();
  for (index_t i = 0; i < _files.size(); ++i) {
    if (!_fileData[i] && !_fileEnds[i].ended) {
      _fileData[i] = _files[i]->read();
      if (!_fileData[i]) {
        // A seek forgets the reader's note of an unfinished file: the one
        // kept from the open stands in for it.
        _fileEnds[i].ended = true;
        const UtilString& why = _files[i]->error().len() ? _files[i]->error() : _fileEnds[i].openNote;
        if (why.len())
          _fileReports.push_back(why);
      }
    }
    if (_fileData[i] && (earliest == _files.size() || _fileData[i]->time < _fileData[earliest]->time))
      earliest = i;
  }
  if (earliest == _files.size())
    return TavaData();
  TavaData next = _fileData[earliest];
  _fileData[earliest] = TavaData();
  return next;
}

void tavaControlApp::_emptySlots() {
  const index_t slots = _system.numChannels();
  for (UtilArray<TavaData, 1024u>* list : {&_revData, &_bpsData, &_bpsReceived}) {
    list->empty();
    list->size(slots);
  }
  _numSync = 0;
  _revNum = ~uint64_t(0);
  _undispatched = false;
}
