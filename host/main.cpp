// kestrel: a command-line host for file-system plugins of this interface.
// Loads the plugin as a file manager does and runs commands in one process,
// so sessions are reused between them.
#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/CommandRunner.h"
#include "host/PluginCalls.h"
#include "host/host_callbacks.h"
#include "host/PluginLibrary.h"
#include "host/terminal.h"

namespace {

constexpr int kPluginNr = 0;

// Commands from standard input, one per line. Stops at the first failure
// unless a person is typing them.
bool runScript(CommandRunner& runner, bool overwrite, bool echo) {
  const bool interactive = terminal::inputIsTerminal();
  bool allOk = true;
  std::string line;
  for (;;) {
    if (interactive) terminal::print(stderr, "kestrel> ");
    if (!terminal::readLine(line)) break;
    if (echo && !interactive) {
      // A script read aloud: its comments as they are, its commands after a
      // prompt, on the stream the log lines share so that they stay in order.
      const size_t first = line.find_first_not_of(" \t");
      const bool comment = first == std::string::npos || line[first] == '#';
      terminal::print(stderr, comment ? "%s\n" : "kestrel> %s\n", line.c_str());
      std::fflush(stderr);
    }
    std::vector<std::string> words;
    std::vector<Command> commands;
    std::string error;
    if (!splitWords(line, words, error) || !parseCommands(words, 0, commands, error)) {
      terminal::print(stderr, "kestrel: %s\n", error.c_str());
      allOk = false;
      if (!interactive) return false;
      continue;
    }
    for (const Command& command : commands) {
      if (!runner.run(command, overwrite)) {
        allOk = false;
        if (!interactive) return false;
      }
    }
  }
  return allOk;
}

}  // namespace

int main(int argc, char** argv) {
  Invocation invocation;
  std::string error;
  if (!parseArguments(terminal::arguments(argc, argv), invocation, error)) {
    terminal::print(stderr, "kestrel: %s\n%s", error.c_str(), usage().c_str());
    return 2;
  }
  if (invocation.help) {
    terminal::print(stdout, "%s", usage().c_str());
    return 0;
  }

  const std::string pluginPath = invocation.pluginPath.empty() ? defaultPluginPath() : invocation.pluginPath;
  PluginLibrary plugin;
  if (!plugin.load(pluginPath)) {
    terminal::print(stderr, "kestrel: %s\n", plugin.error().c_str());
    return 2;
  }
  terminal::installInterruptHandler();

  const PluginExports& exports = plugin.exports();
  PluginCalls calls(exports);
  calls.init(kPluginNr);
  host::DefaultParams params{};
  params.size = sizeof params;
  params.pluginInterfaceVersionLow = 0;
  params.pluginInterfaceVersionHi = 2;
  exports.FsSetDefaultParams(&params);

  CommandRunner runner(calls);
  bool ok = true;
  if (invocation.commands.empty()) {
    ok = runScript(runner, invocation.overwrite, invocation.echo);
  } else {
    for (const Command& command : invocation.commands) {
      if (!runner.run(command, invocation.overwrite)) {
        ok = false;
        break;
      }
    }
  }
  callbacks::finishProgress();
  return ok ? 0 : 1;
}
