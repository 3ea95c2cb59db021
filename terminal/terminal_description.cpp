// Terminal descriptions through the terminfo library, each kept apart from the others.
#include "terminal/terminal_description.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <term.h>

#include "os/signals.h"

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

// The terminfo library does not survive an allocation that fails: it reads through the null
// pointer it got back (setupterm, and the look-up tables of tigetstr). Each call into it that can
// allocate is made so that such a crash ends the call, and the program then ends as one out of
// memory, with its report and the terminal given back, rather than with a core.
template <typename Call>
auto Contained(Call call) {
  struct Context {
    Call* call;
    std::invoke_result_t<Call&> result;
  } context{&call, {}};
  if (!CallContainingCrash([](void* pointer) {
        auto* held = static_cast<Context*>(pointer);
        held->result = (*held->call)();
      },
      &context)) {
    throw std::bad_alloc();
  }
  return context.result;
}

}  // namespace

std::unique_ptr<TerminalDescription> TerminalDescription::Load(int fd) {
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0' || std::strcmp(name, "dumb") == 0) return nullptr;
  TERMINAL* previous = cur_term;
  int status = 0;
  if (Contained([&] { return setupterm(name, fd, &status); }) != 0 || status != 1) {
    set_curterm(previous);
    return nullptr;
  }
  TERMINAL* loaded = set_curterm(previous);
  return std::unique_ptr<TerminalDescription>(new TerminalDescription(loaded));
}

TerminalDescription::~TerminalDescription() {
  TERMINAL* loaded = static_cast<TERMINAL*>(loaded_);
  if (cur_term == loaded) set_curterm(nullptr);
  // Its tparm buffer may be what a failed allocation left: a crash there only loses the memory.
  CallContainingCrash([](void* pointer) { del_curterm(static_cast<TERMINAL*>(pointer)); }, loaded);
}

bool TerminalDescription::Flag(const char* name) const {
  Current current(loaded_);
  return Contained([name] { return tigetflag(name); }) == 1;
}

int TerminalDescription::Number(const char* name) const {
  Current current(loaded_);
  int value = Contained([name] { return tigetnum(name); });
  return value < 0 ? -1 : value;
}

std::string TerminalDescription::Text(const char* name) const {
  Current current(loaded_);
  const char* text = Contained([name] { return tigetstr(name); });
  return Present(text) ? std::string(text) : std::string();
}

std::string TerminalDescription::Output(const char* name) const { return Send(name, 0, 0, 0); }
std::string TerminalDescription::Output(const char* name, int first) const { return Send(name, 1, first, 0); }
std::string TerminalDescription::Output(const char* name, int first, int second) const {
  return Send(name, 2, first, second);
}

std::string TerminalDescription::Send(const char* name, int count, int first, int second) const {
  Current current(loaded_);
  const char* text = Contained([name] { return tigetstr(name); });
  if (!Present(text)) return {};
  if (count == 1) text = Contained([text, first] { return tiparm(text, first); });
  if (count == 2) text = Contained([text, first, second] { return tiparm(text, first, second); });
  if (text == nullptr) return {};
  std::string bytes;
  collected = &bytes;
  tputs(text, 1, Collect);
  collected = nullptr;
  return bytes;
}

}  // namespace vozudo::platform
