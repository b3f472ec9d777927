#pragma once
// Where the program keeps its files. An installed program (its executable
// in the folder the build installs programs into, /usr/bin for the
// packages) writes nothing under its install prefix: its own files go to
// the user's folders of the XDG base directory rules. Run from any other
// folder (a build tree, an unpacked copy) everything stays beside the
// program.
#include <functional>
#include <string>

namespace vantor {

struct Folders {
  // Vantor.ini, the message templates, Vantor.trend and the temporary file
  // of a load; relative paths of a settings file are taken from here.
  std::string program;
  // The event log.
  std::string log;
  // The folder whose mail library is tried first; empty when the library is
  // an installed one, found by name.
  std::string library;
  bool installed = false;
  // A folder the program never writes into (the install prefix of an
  // installed program); empty when there is none.
  std::string readOnly{};

  // Everything in one folder, as beside a program in its build tree.
  static Folders beside(const std::string& folder) { return {folder, folder, folder, false}; }
  friend bool operator==(const Folders&, const Folders&) = default;
};

// Reads an environment variable: nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// The folders of the program whose executable lies in `programFolder`, when
// the build installs programs into `installFolder` (empty: nowhere). For an
// installed program: $XDG_CONFIG_HOME/vantor (default ~/.config/vantor) and
// $XDG_STATE_HOME/vantor (default ~/.local/state/vantor) for the log; a
// relative XDG value does not count, as the rules say. The home folder is
// $HOME, else the password database's entry of the user.
Folders foldersFor(const std::string& programFolder, const std::string& installFolder, const EnvLookup& env);

// Creates the program and log folders where they are missing (new folders
// with mode 0700). False with `error` set when one cannot be made; the
// program then goes on and each write says its own failure.
bool createFolders(const Folders& folders, std::string* error);

// Copies the message templates (*.msg) of `from` into `to`, each one that
// `to` does not hold yet: the demo's template for a user's new folder.
void copyTemplates(const std::string& from, const std::string& to);

}  // namespace vantor
