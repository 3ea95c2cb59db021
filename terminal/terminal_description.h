// A terminal's own description (terminfo) for TERM: its flags, numbers and strings, the latter
// either as defined (key definitions) or ready to send (parameters filled in, padding resolved).
#pragma once

#include <memory>
#include <string>

namespace vozudo::platform {

class TerminalDescription {
 public:
  // Nothing when TERM is unset, empty or "dumb", or when no description of it can be found.
  // `fd` is the terminal the description is for (its size is not read from here).
  static std::unique_ptr<TerminalDescription> Load(int fd);
  ~TerminalDescription();
  TerminalDescription(const TerminalDescription&) = delete;
  TerminalDescription& operator=(const TerminalDescription&) = delete;

  bool Flag(const char* name) const;
  int Number(const char* name) const;  // -1 when the terminal lacks it
  // The string as defined; empty when the terminal lacks it.
  std::string Text(const char* name) const;
  // The bytes to send; empty when the terminal lacks the capability.
  std::string Output(const char* name) const;
  std::string Output(const char* name, int first) const;
  std::string Output(const char* name, int first, int second) const;

 private:
  explicit TerminalDescription(void* loaded) : loaded_(loaded) {}
  std::string Send(const char* name, int count, int first, int second) const;

  void* loaded_;  // the library's TERMINAL, made current only for the duration of a call
};

}  // namespace vozudo::platform
