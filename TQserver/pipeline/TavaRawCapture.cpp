/*
 * Writes a block as header and samples, and checks the fields of a header read back.
 */
#include "TavaRawCapture.h"

#include <cstring>

bool TavaRawCapture::write(FILE* file, const TavaData::data_t& raw) {
  uint8_t head[HEADER_SIZE];
  // The fields are zeroed in a copy, so the caller's record stays unchanged.
  std::memcpy(head, header(raw), HEADER_SIZE);
  std::memset(head + OFFSET_PAD, 0, 4);
  std::memset(head + OFFSET_RESERVED, 0, HEADER_SIZE - OFFSET_RESERVED);
  return std::fwrite(head, HEADER_SIZE, 1, file) == 1 && std::fwrite(raw.raw.data, SAMPLE_BYTES, 1, file) == 1;
}

const char* TavaRawCapture::check(const TavaData::data_t& raw) {
  if (raw.size != RECORD_SIZE_FIELD)
    return "record size is not 4528";
  if (raw.type != TavaData::TYPE_RAW)
    return "record type is not 0 (raw block)";
  // Tested before the loop, since this count bounds its reads of triggerSamples.
  if (raw.raw.numTriggers > TavaData::MAX_BLOCK_TRIGGERS)
    return "more than 1072 trigger samples";
  for (uint32_t i = 0; i < raw.raw.numTriggers; ++i)
    if (raw.raw.triggerSamples[i] >= TavaData::RAW_BLOCKSIZE)
      return "trigger sample outside the block";
  return nullptr;
}
