// Terminal descriptions through the terminfo library, each kept apart from the others.
#include "platform/terminal_description.h"

#include <cstdlib>
#include <cstring>
#include <term.h>

namespace vozudo::platform {

namespace {

// The library keeps one current description; every call makes ours current and puts the
// previous one back, so descriptions loaded for different purposes never disturb each other.
class Current {
 public:
  explicit Current(void* loaded) : previous_(set_curterm(static_cast<TERMINAL*>(loaded))) {}
  ~Current() { set_curterm(previous_); }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;

 private:
  TERMINAL* previous_;
};

// tputs hands out one byte at a time through a plain function; it collects them here.
thread_local std::string* collected = nullptr;

int Collect(int byte) {
  collected->push_back(static_cast<char>(byte));
  return byte;
}

bool Present(const char* text) { return text != nullptr && text != reinterpret_cast<const char*>(-1); }

}  // namespace

std::unique_ptr<TerminalDescription> TerminalDescription::Load(int fd) {
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0' || std::strcmp(name, "dumb") == 0) return nullptr;
  TERMINAL* previous = cur_term;
  int status = 0;
  if (setupterm(name, fd, &status) != 0 || status != 1) {
    set_curterm(previous);
    return nullptr;
  }
  TERMINAL* loaded = set_curterm(previous);
  return std::unique_ptr<TerminalDescription>(new TerminalDescription(loaded));
}

TerminalDescription::~TerminalDescription() {
  TERMINAL* loaded = static_cast<TERMINAL*>(loaded_);
  if (cur_term == loaded) set_curterm(nullptr);
  del_curterm(loaded);
}

bool TerminalDescription::Flag(const char* name) const {
  Current current(loaded_);
  return tigetflag(name) == 1;
}

int TerminalDescription::Number(const char* name) const {
  Current current(loaded_);
  int value = tigetnum(name);
  return value < 0 ? -1 : value;
}

std::string TerminalDescription::Text(const char* name) const {
  Current current(loaded_);
  const char* text = tigetstr(name);
  return Present(text) ? std::string(text) : std::string();
}

std::string TerminalDescription::Output(const char* name) const { return Send(name, 0, 0, 0); }
std::string TerminalDescription::Output(const char* name, int first) const { return Send(name, 1, first, 0); }
std::string TerminalDescription::Output(const char* name, int first, int second) const {
  return Send(name, 2, first, second);
}

std::string TerminalDescription::Send(const char* name, int count, int first, int second) const {
  Current current(loaded_);
  const char* text = tigetstr(name);
  if (!Present(text)) return {};
  if (count == 1) text = tiparm(text, first);
  if (count == 2) text = tiparm(text, first, second);
  if (text == nullptr) return {};
  std::string bytes;
  collected = &bytes;
  tputs(text, 1, Collect);
  collected = nullptr;
  return bytes;
}

}  // namespace vozudo::platform
