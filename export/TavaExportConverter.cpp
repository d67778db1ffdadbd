/*
 * Converts one opened input into CSV rows or into another native file. Both ways read set by set,
 * let a TavaExportReporter accumulate the sets per host, write an accumulator when it falls due
 * and write the remainders once reading ends. Only the CSV way passes the sets through the filter,
 * and it does so before they are accumulated. Once reading has begun, both end in _finish, which
 * prints the damage, deletes the input and forms the result.
 */
#include "TavaExportConverter.h"

#include <memory>

#include "File64.h"
#include "TavaExportReporter.h"
#include "TavaExportSetReader.h"

UtilString TavaExportConverter::csvName(const char* input) {
  const UtilToken base = File64::baseName(UtilToken(input), "");
  // end stops just past the last '.', or at 0 when there is none: for "run.7.qrx" it is 6, and the
  // first 5 characters give "run.7.csv".
  index_t end = base.len();
  while (end && base[end - 1] != '.')
    --end;
  UtilString name(end ? UtilToken(base.str(), end - 1) : base);
  name += ".csv";
  return name;
}

int TavaExportConverter::_finish(TavaFile* input, const UtilString& damage, bool sound) {
  if (damage.len())
    std::fprintf(_err, " -- %s", damage.text());
  delete input;
  return damage.len() || !sound ? 1 : 0;
}

int TavaExportConverter::qrx2csv(TavaFile* input, TavaExportCsv* combined, const char* name) {
  std::unique_ptr<TavaExportCsv> own;
  if (!combined) {
    own = std::make_unique<TavaExportCsv>(input->config(), csvName(name), _inputs, _written, _err);
    // Must precede create, which records the file as written from this name.
    own->from(name);
    if (!own->create(true)) {
      delete input;
      return 1;
    }
    // Separate files start with fresh running averages; with a combined file they carry on from
    // one input to the next.
    if (_filter.on())
      _filter.reset();
  } else if (!combined->sameColumns(input->config())) {
    std::fprintf(_err, " -- configuration differs from the first input's (boards, channels or blade counts)");
    delete input;
    return 1;
  } else {
    // Set only after the column check, so a refused input is not named as the source of later
    // files.
    combined->from(name);
  }
  TavaExportCsv& csv = combined ? *combined : *own;
  // The count runs on over all inputs of a combined file, so only its growth from here on belongs
  // to this input.
  const unsigned problems = csv.problems();
  TavaExportSetReader reader(input, false);
  TavaExportReporter reporter(_settings.bpsrate, _settings.revrate, false);
  TavaData::set_t set;
  bool due[2];
  // Emptying each written record keeps the final flush from writing it again. The result of write
  // can be ignored because losses show in problems().
  auto report = [&csv](TavaData::set_t& acc) {
    for (TavaData& bps : acc.bpsData)
      if (bps) {
        csv.write(bps);
        bps = TavaData();
      }
  };
  while (reader.readset(set)) {
    _filter.apply(set);
    reporter.convert(set, due);
    if (due[TavaExportReporter::BPS])
      report(reporter.accumulator(set.hostIndex));
  }
  // The last, unfinished interval, as the recorder writes what is pending
  // when it closes a file.
  for (index_t host = 0; host < reporter.hosts(); ++host)
    report(reporter.accumulator(host));
  // Its own file is complete only once closed: the last rows' loss shows
  // there.
  if (own)
    own->close(true);
  const bool sound = csv.problems() == problems;
  return _finish(input, reader.damage(), sound);
}

int TavaExportConverter::qrx2qrx(TavaFile* input, TavaFile* output) {
  TavaExportSetReader reader(input, true);
  TavaExportReporter reporter(_settings.bpsrate, _settings.revrate, true);
  TavaData::set_t set;
  bool due[2];
  unsigned refused = 0;
  auto report = [&](TavaData::set_t& acc, const bool kinds[2]) {
    for (unsigned kind : {TavaExportReporter::BPS, TavaExportReporter::REV}) {
      if (!kinds[kind])
        continue;
      for (TavaData& d : kind == TavaExportReporter::BPS ? acc.bpsData : acc.revData)
        if (d) {
          // A refused record is counted and then cleared like a written one, so it is not tried
          // again.
          refused += !output->write(kind == TavaExportReporter::BPS ? d : d.compressRev());
          d = TavaData();
        }
    }
  };
  while (reader.readset(set)) {
    reporter.convert(set, due);
    report(reporter.accumulator(set.hostIndex), due);
  }
  // The last, unfinished intervals, as the recorder writes what is
  // pending when it closes a file: bps, then scope records.
  const bool pending[2] = {true, true};
  for (index_t host = 0; host < reporter.hosts(); ++host)
    report(reporter.accumulator(host), pending);
  if (refused)
    std::fprintf(_err, " -- %u records could not be written to '%s'", refused, output->name().text());
  return _finish(input, reader.damage(), refused == 0);
}
