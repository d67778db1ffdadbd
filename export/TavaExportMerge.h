// The merge of several data files into one, in time order: records of
// every kind are copied unchanged; on equal times the input listed first
// goes first, and one input's records keep their order.
//
// Inputs are remembered by name and opened again for the merge, at most
// maxOpen at a time: with more inputs, consecutive groups of maxOpen are
// first merged into temporary files beside the output (removed afterwards),
// which keeps the order above, so any number of inputs can be merged within
// the process's file and memory limits.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "TavaExportInputs.h"
#include "TavaFile.h"

class TavaExportMerge {
 public:
  enum { MAX_OPEN = 64 };

  // err receives problems; inputs keeps temporary files off the inputs.
  TavaExportMerge(const TavaExportInputs& inputs, std::FILE* err, unsigned maxOpen = MAX_OPEN);
  ~TavaExportMerge();

  // Takes over input (closes it and lists its name). With last, merges
  // every listed input into output. Returns the number of inputs that
  // failed in the merge (problems printed as " -- ..." pieces of the
  // current output line).
  int qrxmerge(TavaFile* input, TavaFile* output, bool last);
  // Inputs listed but not merged yet.
  bool pending() const { return !_names.empty(); }
  // Merges the listed inputs into output; problems printed as whole lines
  // ("TQexport: ...") unless inLine. Returns the number of failed inputs.
  int merge(TavaFile* output, bool inLine);

 private:
  void _report(const std::string& message);
  // Merges the named files into output.
  void _mergeInto(const std::vector<std::string>& names, TavaFile* output);
  std::string _tempName(const TavaFile* output);
  void _removeTemps();

  const TavaExportInputs& _inputs;
  std::FILE* _err;
  unsigned _maxOpen;
  std::vector<std::string> _names;
  std::vector<std::string> _temps;
  bool _inLine = true;
  unsigned _failed = 0;
  unsigned long _refused = 0;
};
