/*
 * Merges time-ordered files through a queue that holds one head record per open file. qrxmerge()
 * gathers names until the last input, then merge() reduces the list in rounds of temporary files
 * until one pass of _mergeInto() can write the output. Failures and refused records are counted
 * across all rounds and reset by each merge().
 */
#include "TavaExportMerge.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <queue>

namespace {

struct head_t {
  UtilTime64 time;
  size_t input;  // place in the list: the earlier wins on equal times
  // Used with std::greater, this puts the earliest head on top of the queue; at equal times input
  // 0 comes before input 2.
  bool operator>(const head_t& o) const { return time != o.time ? time > o.time : input > o.input; }
};

}  // namespace

// At least 2, since groups of one would never shorten the list and the loop in merge() would not
// end.
TavaExportMerge::TavaExportMerge(const TavaExportInputs& inputs, std::FILE* err, unsigned maxOpen)
    : _inputs(inputs), _err(err), _maxOpen(maxOpen < 2 ? 2 : maxOpen) {}

TavaExportMerge::~TavaExportMerge() { _removeTemps(); }

// A temporary file whose writes failed is left under its ".temp" name.
void TavaExportMerge::_removeTemps() {
  for (const std::string& t : _temps) {
    std::remove(t.c_str());
    std::remove((t + ".temp").c_str());
  }
  _temps.clear();
}

void TavaExportMerge::_report(const std::string& message) {
  if (_inLine)
    std::fprintf(_err, " -- %s", message.c_str());
  else
    std::fprintf(_err, "TQexport: %s\n", message.c_str());
}

int TavaExportMerge::qrxmerge(TavaFile* input, TavaFile* output, bool last) {
  // Only the name is kept: thousands of inputs must not hold thousands of
  // open files until the merge.
  _names.push_back(input->name().text());
  delete input;
  return last ? merge(output, true) : 0;
}

std::string TavaExportMerge::_tempName(const TavaFile* output) {
  for (unsigned n = unsigned(_temps.size());; ++n) {
    std::string name =
        std::string(output->name().text()) + ".merge" + std::to_string(getpid()) + "-" + std::to_string(n);
    // A file of that name that is an input must stay untouched.
    if (!_inputs.contains(name.c_str()) && !_inputs.contains((name + ".temp").c_str())) {
      // Listed before the file is created, so that _removeTemps() also covers one that could not
      // be made or finished.
      _temps.push_back(name);
      return name;
    }
  }
}

int TavaExportMerge::merge(TavaFile* output, bool inLine) {
  _inLine = inLine;
  _failed = 0;
  _refused = 0;
  std::vector<std::string> names;
  // Emptying _names makes pending() false, so the driver does not merge the same inputs again.
  names.swap(_names);
  // With 64 open at most, 5000 inputs become 79 temporary files, then 2, which the final pass
  // merges.
  while (names.size() > _maxOpen) {
    std::vector<std::string> merged;
    for (size_t from = 0; from < names.size(); from += _maxOpen) {
      const std::vector<std::string> group(names.begin() + from,
                                           names.begin() + std::min(names.size(), from + _maxOpen));
      const std::string temp = _tempName(output);
      std::unique_ptr<TavaFile> file(TavaFile::create(output->config(), UtilString(temp.c_str())));
      if (!file) {
        _report("can not create temporary file '" + temp + ".temp'");
        // Every input of the group is lost to the output, so each counts as failed.
        _failed += unsigned(group.size());
        continue;
      }
      _mergeInto(group, file.get());
      merged.push_back(temp);
    }
    names.swap(merged);
  }
  _mergeInto(names, output);
  if (_refused)
    _report(std::to_string(_refused) + " records could not be written to '" + output->name().text() + "'");
  _removeTemps();
  // Refused records add one failure in total, however many there were.
  return int(_failed) + (_refused ? 1 : 0);
}

void TavaExportMerge::_mergeInto(const std::vector<std::string>& names, TavaFile* output) {
  std::vector<std::unique_ptr<TavaFile>> files(names.size());
  std::vector<UtilString> notes(names.size());
  std::vector<TavaData> heads(names.size());
  std::priority_queue<head_t, std::vector<head_t>, std::greater<head_t>> queue;
  // Replaces head i by the file's next record and queues it; a file with none left is closed at
  // once and drops out of the merge.
  auto next = [&](size_t i) {
    heads[i] = files[i]->read();
    if (heads[i]) {
      queue.push(head_t{heads[i]->time, i});
      return;
    }
    // A file recovered at opening keeps its note; any other reason is
    // a record the reader refused.
    if (files[i]->error() != notes[i]) {
      _report(files[i]->error().text());
      ++_failed;
    }
    files[i].reset();
  };
  for (size_t i = 0; i < names.size(); ++i) {
    UtilString why;
    files[i].reset(TavaFile::open(UtilString(names[i].c_str()), &why));
    if (!files[i]) {
      _report(why.len() ? std::string(why.text()) : "can not open input file '" + names[i] + "'");
      ++_failed;
      continue;
    }
    // Must be taken before the first read, because next() tells a new error from the opening note
    // by comparing the two.
    notes[i] = files[i]->error();
    next(i);
  }
  while (!queue.empty()) {
    const size_t i = queue.top().input;
    queue.pop();
    // The head is written before next() overwrites it.
    _refused += !output->write(heads[i]);
    next(i);
  }
}
