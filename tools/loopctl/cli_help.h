// loopctl's help and usage texts, laid out from its CLI11 command line
// itself: every command and option is described once, where it is
// declared (main.cpp), and the program's help, each command's help and the
// "usage: ..." of a usage error are all made from those declarations.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

// The program's options that a command takes, before or after its name
// (its own options are its own). A command made of commands takes what any
// of them takes.
using ProgramOptionsOf = std::function<std::vector<const CLI::Option*>(const CLI::App*)>;

// The layout: the program's help lists its commands (a command made of
// commands as each of its own, "params get", "params set") with their
// synopses, then its options, then its footer; a command's help its
// synopsis, description, arguments, options and the program options it
// takes. Text is wrapped to 80 columns.
class HelpFormatter : public CLI::FormatterBase {
public:
    explicit HelpFormatter(ProgramOptionsOf program_options) : program_options_(std::move(program_options)) {}
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;

private:
    std::string program_help(const CLI::App* app) const;
    std::string command_help(const CLI::App* app) const;
    ProgramOptionsOf program_options_;
};

// The command with its options in the order they were declared:
// "capture --seconds N [--mask 0xFF] [--out DIR] [--json]" (a required
// option bare, the others in brackets, an argument by its name, and the
// program's flags it takes); a command made of commands joins theirs with
// " | ".
std::string command_synopsis(const CLI::App* command, const ProgramOptionsOf& program_options);

// "--mask 0xFF", "--dry-run", "FILE.json": an option as the help names it.
std::string option_label(const CLI::Option* option);

// The commands that do something, in the order declared: a command made
// of commands is left out for its own.
std::vector<const CLI::App*> leaf_commands(const CLI::App* app);

// The command's name from the program on: "params set".
std::string command_path(const CLI::App* command);
