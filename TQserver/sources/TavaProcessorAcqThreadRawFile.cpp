#include "TavaProcessorAcqThreadRawFile.h"

#include <cmath>
#include <cstring>

#include "TavaRawCapture.h"

TavaProcessorAcqThreadRawFile::TavaProcessorAcqThreadRawFile(TavaProcessor& proc, const char* path, index_t nblk)
    : acqthread_t(proc, "raw reader"), _file(path, "rb"), _pool(TavaProcessorScanPool::ringSize(nblk)) {}

TavaProcessorAcqThreadRawFile::~TavaProcessorAcqThreadRawFile() { kill(TavaProcessor::ACQ_KILL_US); }

TavaProcessor::acqthread_t* TavaProcessor::_createAcqThreadRawFile(const char* path, index_t nblk, UtilString& errors) {
  auto* thread = new TavaProcessorAcqThreadRawFile(*this, path, nblk);
  if (thread->opened())
    return thread;
  delete thread;
  errors = "Can not open raw data file";
  return nullptr;
}

bool TavaProcessorAcqThreadRawFile::_isText() {
  uint8_t head[TavaRawCapture::SNIFF_BYTES];
  size_t n = _file.fread(head, 1, sizeof head);
  _file.rewind();
  for (size_t i = 0; i < n; ++i)
    if (head[i] >= 0x80)
      return false;
  return true;
}

namespace {

// Volts to counts, truncated; out-of-range values stop at the int16 ends.
int16_t textCounts(double volts) {
  double counts = std::trunc(volts * double(TavaRawCapture::TEXT_COUNTS_PER_VOLT));
  if (!(counts == counts))
    return 0;
  return int16_t(Util::clip(counts, -32768.0, 32767.0));
}

}  // namespace

bool TavaProcessorAcqThreadRawFile::_readText(TavaData::data_t& raw, TavaData::scan_t* scans) {
  std::memset(scans, 0, TavaRawCapture::SAMPLE_BYTES);
  char line[TavaRawCapture::TEXT_MAX_LINE + 1];
  for (index_t group = 0; group < TavaRawCapture::TEXT_LINES_PER_BLOCK && !_file.feof(); ++group) {
    TavaData::scan_t* first = scans + group * TavaRawCapture::TEXT_SCANS_PER_LINE;
    if (_file.fgets(line, sizeof line)) {
      double v[5];
      int n = std::sscanf(line, " %lf , %lf , %lf , %lf , %lf", &v[0], &v[1], &v[2], &v[3], &v[4]);
      for (int c = 0; c + 1 < n; ++c)
        (*first)[c] = textCounts(v[c + 1]);
    } else if (_file.ferror()) {
      _fail("File read error");
    }
    for (index_t s = 1; s < TavaRawCapture::TEXT_SCANS_PER_LINE; ++s)
      std::memcpy(first[s], first[0], sizeof(TavaData::scan_t));
  }
  // Text carries no channel settings: those of a +-5 V input whose counts
  // are the text's volts times 200, settled and usable.
  for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
    raw.raw.channelScale[c] = TavaRawCapture::TEXT_SCALE;
    raw.raw.channelRange[c] = TavaRawCapture::TEXT_RANGE;
    raw.raw.channelInfo[c].range = 0;
    raw.raw.channelInfo[c].stable = 1;
    raw.raw.channelInfo[c].valid = 1;
  }
  return !_file.feof();
}

bool TavaProcessorAcqThreadRawFile::_readCapture(TavaData::data_t& raw, TavaData::scan_t* scans) {
  size_t got = _file.fread(TavaRawCapture::header(raw), TavaRawCapture::HEADER_SIZE, 1);
  if (got == 1)
    got = _file.fread(scans, TavaRawCapture::SAMPLE_BYTES, 1);
  if (_file.ferror())
    _fail("File read error");
  if (got != 1)
    return false;  // the end, or a cut last record
  ++_records;
  if (const char* problem = TavaRawCapture::check(raw))
    _fail(UtilString(0, "Raw capture record %llu is not a raw block: %s", (unsigned long long)_records, problem));
  return true;
}

TavaData::scan_t* TavaProcessorAcqThreadRawFile::_waitForBuffer() {
  for (;;) {
    if (TavaData::scan_t* scans = _pool.next())
      return scans;
    if (_pool.exhausted())
      _fail("Insufficient memory for ADC buffer");
    if (!_pause(FREE_WAIT_US))
      return nullptr;
  }
}

void TavaProcessorAcqThreadRawFile::_run() {
  const bool text = _isText();
  const double rate = proc.sampleRate();
  const UtilTime64 stime = proc.app()->now();
  _records = 0;
  uint64_t passStart = 0;  // _produced when the file was last started
  while (_active()) {
    uint64_t sample = _produced * TavaData::RAW_BLOCKSIZE;
    int64_t due = int64_t(double(sample) / rate * 1e6);
    int64_t ahead = due - (proc.app()->now() - stime);
    if (ahead > EARLY_US && !_pause(ahead))
      break;
    TavaData::scan_t* scans = _waitForBuffer();
    if (!scans)
      break;
    TavaData raw = TavaData::allocateRaw(proc.hostIndex());
    bool whole = text ? _readText(*raw, scans) : _readCapture(*raw, scans);
    if (!whole) {
      // A file without one whole block would rewind for ever.
      if (proc.app()->_rewindFile && _produced == passStart)
        _fail("The raw data file holds no whole block");
      if (!proc.app()->_rewindFile)
        break;
      _file.rewind();
      _records = 0;
      passStart = _produced;
      continue;
    }
    _pool.attach(*raw);
    raw->raw.startSample = sample;
    if (text || proc.app()->_rewindFile)
      raw->time = stime + due;
    proc.dispatch(raw);
    ++_produced;
  }
  if (!_active())
    return;
  _waitForBlocks();
  _error(".");
}

// A replay in a loop runs under the event loop, which learns of a failure
// only through the pipeline's error path; a single pass polls error().
void TavaProcessorAcqThreadRawFile::_fail(const UtilString& message) {
  if (proc.app()->_rewindFile)
    proc.error(this);
  _error("%s", message.text());
}

// The replay is over once the pipeline has handed back its blocks or has
// finished with everything it was given (and keeps the rest for good),
// however slowly a busy machine lets it work; a pipeline that hands back
// nothing for END_WAIT_STEPS steps in a row is given up.
void TavaProcessorAcqThreadRawFile::_waitForBlocks() {
  index_t before = _pool.numRead();
  for (unsigned still = 0; still < END_WAIT_STEPS && _pool.inFlight() != 0 && !proc.drained();) {
    if (!_pause(END_WAIT_STEP_US))
      return;
    const index_t now = _pool.numRead();
    still = now == before ? still + 1 : 0;
    before = now;
  }
}
