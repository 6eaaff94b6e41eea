// libFuzzer target: any bytes read as "tulm.in" end in a report or a refusal,
// never a crash, a hang or a sanitizer report. Trees of up to 100 nodes are
// also checked, kept and streamed in both cell widths, against the plain
// row-copying merge; the report is written both ways.
// Every table is cleared first, so each input is handled as a fresh run would.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver.h"
#include "passes.h"
#include "tulm_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int sink = open("/dev/null", O_WRONLY);
  Clear();
  std::string text(reinterpret_cast<const char*>(data), size);
  text += ' ';  // fmemopen wants a non-empty buffer; a trailing blank changes no token
  std::FILE* fin = fmemopen(&text[0], text.size(), "r");
  if (fin == nullptr || sink < 0) std::abort();
  std::string why;
  if (Read(fin, why)) {
    std::int64_t cells = Plan();
    a<std::uint16_t>.reset(new std::uint16_t[cells]);
    DF<std::uint16_t>(1);
    if (Report<std::uint16_t>(sink, 0) != 0 || (n < MARK && Place<std::uint16_t>(sink, 0) != 0)) {
      std::abort();
    }
    if (n <= 100) {
      Table want = Plain().Run();
      if (Fast<std::uint16_t>() != want || Fast<std::int32_t>() != want ||
          Streamed<std::uint16_t>() != want || Streamed<std::int32_t>() != want) {
        std::abort();
      }
    }
  }
  std::fclose(fin);
  return 0;
}
