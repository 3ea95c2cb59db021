// The choice of the console, made once at start.
#include "screen/console.h"

#include "screen/stream_console.h"
#include "screen/terminal_console.h"
#include "screen/terminal_renderer.h"

namespace vozudo::screen {

// Picks the terminal console only when output is a terminal and its renderer opens; a null
// renderer falls through to the stream console, which takes the charset that the terminal path
// leaves unused.
std::unique_ptr<Console> OpenConsole(platform::StdOutput& out, bool is_terminal, StreamCharset charset,
                                     const platform::CodePage* board) {
  if (is_terminal) {
    if (auto renderer = TerminalRenderer::Open(out, board)) {
      return std::make_unique<TerminalConsole>(out, std::move(renderer), board != nullptr);
    }
  }
  return std::make_unique<StreamConsole>(out, charset, board);
}

}  // namespace vozudo::screen
