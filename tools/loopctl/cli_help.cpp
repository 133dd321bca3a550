/*
 * Lays out help text by walking the CLI11 command tree. `make_help` picks the program's page or a
 * command's; both build their labels and synopses from the declarations and pass them through
 * `entry` and `wrap`, which do the column work. Nested commands are handled by recursion. The
 * caller's callback alone decides which program options are shown for a command, and nothing is
 * kept between calls.
 */
#include "tools/loopctl/cli_help.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

constexpr std::size_t kWidth = 80;
// Where descriptions start: the program's commands, the program's options,
// a command's own.
constexpr std::size_t kCommandColumn = 33;
constexpr std::size_t kProgramOptionColumn = 15;
constexpr std::size_t kOptionColumn = 22;

// Splits on any whitespace, so line breaks and runs of spaces in a description are lost when it is
// wrapped.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// `text` wrapped into lines of at most kWidth columns: the first goes on
// after `first` (already written), the others start `indent` columns in.
std::string wrap(const std::string& first, const std::string& text, std::size_t indent) {
    std::string out = first;
    std::size_t col = first.size();
    // Also true right after `first`: the first word is joined on without a space, so `first` must
    // bring its own padding. It also lets a word longer than the line stand alone, unsplit.
    bool line_empty = true;
    for (const std::string& w : words_of(text)) {
        // The 1 is the space before the word: at column 70 a word of 9 still fits in 80, one of 10
        // moves down.
        if (!line_empty && col + 1 + w.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            col = indent;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++col;
        }
        out += w;
        col += w.size();
        line_empty = false;
    }
    return out + "\n";
}

// "  LABEL   description": the description from `column` on, or on the next
// line when the label reaches it; a long label (a synopsis) wraps under
// itself, `label_indent` columns in.
std::string entry(const std::string& label, const std::string& description, std::size_t column,
                  std::size_t label_indent) {
    std::string out = wrap("  ", label, label_indent);
    // Drops the newline `wrap` ends with, so that the description can go on in the same line.
    out.pop_back();
    const std::size_t cut = out.rfind('\n');
    const std::string last = cut == std::string::npos ? out : out.substr(cut + 1);
    // The 1 keeps at least one space between label and description: with column 22, a label of 21
    // characters, its two leading spaces included, still shares the line. A label that wrapped
    // never does.
    if (cut != std::string::npos || last.size() + 1 > column)
        return out + "\n" + wrap(std::string(column, ' '), description, column);
    // The padded label goes in as `first`, so its width counts towards the line's 80 columns.
    return out.substr(0, out.size() - last.size()) + wrap(last + std::string(column - last.size(), ' '), description,
                                                          column);
}

bool is_flag(const CLI::Option* o) { return o->get_expected_max() == 0; }
// An option with both a positional and a dashed name counts as an option here, not as an argument.
bool is_argument(const CLI::Option* o) { return !o->nonpositional(); }

// The command's own options, in the order declared, without the help flag.
std::vector<const CLI::Option*> own_options(const CLI::App* app) {
    return app->get_options([app](const CLI::Option* o) {
        // A flag the app does not have is a null pointer here, which matches no option.
        return o != app->get_help_ptr() && o != app->get_help_all_ptr() && o != app->get_version_ptr();
    });
}

std::string program_options_note(const CLI::App* app, const ProgramOptionsOf& program_options) {
    std::vector<std::string> names;
    for (const CLI::Option* o : program_options(app)) names.push_back(option_label(o));
    if (names.empty()) return "It takes none of the program's options. The exit statuses and more: loopctl --help";
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : ", ") + names[i];
    return "The program's options it takes, before or after its name: " + list +
           ". What they do, the exit statuses and more: loopctl --help";
}

}  // namespace

std::string option_label(const CLI::Option* o) {
    if (is_argument(o)) return o->get_name(true, false);
    std::string names = o->get_name(false, true);
    // CLI11 joins the names with a bare comma: "-s,--seconds" becomes "-s, --seconds". The search
    // resumes after the inserted text, or it would find the same comma for ever.
    for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2))
        names.replace(at, 1, ", ");
    if (is_flag(o) || o->get_type_name().empty()) return names;
    return names + " " + o->get_type_name();
}

std::string command_path(const CLI::App* command) {
    std::string path = command->get_name();
    // Stops before the app that has no parent, which keeps the program's own name out of the path.
    for (const CLI::App* p = command->get_parent(); p && p->get_parent(); p = p->get_parent())
        path = p->get_name() + " " + path;
    return path;
}

std::vector<const CLI::App*> leaf_commands(const CLI::App* app) {
    std::vector<const CLI::App*> out;
    // The empty filter asks for every declared subcommand; without an argument CLI11 would give
    // only those parsed from the command line.
    for (const CLI::App* c : app->get_subcommands({})) {
        const auto below = leaf_commands(c);
        // An empty list from the recursion means that `c` has no commands below it, so it is a
        // leaf itself.
        if (below.empty()) out.push_back(c);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

std::string command_synopsis(const CLI::App* command, const ProgramOptionsOf& program_options) {
    const auto subs = command->get_subcommands({});
    if (!subs.empty()) {
        std::string s;
        // `command_help` splits the synopsis at this same " | ", so the two must change together,
        // and no label may contain it.
        for (const CLI::App* c : subs) s += (s.empty() ? "" : " | ") + command_synopsis(c, program_options);
        return s;
    }
    const std::vector<const CLI::Option*> own = own_options(command);
    // An option that needs another of the command's goes inside that one's
    // brackets: "[--start-wave [--mask 0xFF]]".
    auto needed = [&own](const CLI::Option* o) -> const CLI::Option* {
        // Only the command's own options count: one that needs something else stays at the top
        // level. With several needs it goes under the first one found, so it is printed once.
        for (const CLI::Option* n : o->get_needs())
            if (std::find(own.begin(), own.end(), n) != own.end()) return n;
        return nullptr;
    };
    // A std::function, because it calls itself for the options nested in this one. Needs must not
    // form a circle: each option in it would wait for another's brackets and none would be
    // printed.
    std::function<std::string(const CLI::Option*)> item = [&](const CLI::Option* o) {
        std::string label = option_label(o);
        for (const CLI::Option* d : own)
            if (needed(d) == o) label += " " + item(d);
        // An argument stays bare even when it is not required.
        return is_argument(o) || o->get_required() ? label : "[" + label + "]";
    };
    std::string s = command_path(command);
    for (const CLI::Option* o : own)
        if (!needed(o)) s += " " + item(o);
    // The program's flags change what the command prints: they belong to
    // its synopsis; the options that choose the detectors do not.
    for (const CLI::Option* o : program_options(command))
        if (is_flag(o)) s += " [" + option_label(o) + "]";
    return s;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
    // The name and the mode passed in play no part in the text.
    return app->get_parent() ? command_help(app) : program_help(app);
}

std::string HelpFormatter::program_help(const CLI::App* app) const {
    std::string usage = "usage: " + app->get_name();
    for (const CLI::Option* o : own_options(app)) {
        // Keeps a plain option of this name out of the usage line; the option list below does not
        // filter it.
        if (o->get_name() == "--version") continue;
        usage += " [" + option_label(o) + "]";
        // Each one given is taken as it comes: it may be given again.
        if (o->get_trigger_on_parse()) usage += "...";
    }
    // 8 is "usage: " and the space after the name, so for "loopctl" further lines start at column
    // 15, under the first option.
    std::string out = wrap("", usage + " COMMAND ...", app->get_name().size() + 8);
    out += "\n" + wrap("", app->get_description(), 0) + "\nCommands:\n";
    for (const CLI::App* c : leaf_commands(app)) {
        std::string description = c->get_description();
        // 3 is the two leading spaces and the one after the path: a long "capture" synopsis goes
        // on at column 10, under its first option.
        out += entry(command_synopsis(c, program_options_), description, kCommandColumn, command_path(c).size() + 3);
    }
    out += "\nOptions:\n";
    std::vector<const CLI::Option*> options = own_options(app);
    // `own_options` left these two out; they are put back at the end, when the app has them.
    if (app->get_version_ptr()) options.push_back(app->get_version_ptr());
    if (app->get_help_ptr()) options.push_back(app->get_help_ptr());
    for (const CLI::Option* o : options) out += entry(option_label(o), o->get_description(), kProgramOptionColumn, 4);
    // Not wrapped, so the footer keeps its own line breaks.
    if (!app->get_footer().empty()) out += "\n" + app->get_footer() + "\n";
    return out;
}

std::string HelpFormatter::command_help(const CLI::App* app) const {
    const std::string synopsis = command_synopsis(app, program_options_);
    std::string out;
    // A command made of commands: one usage line for each.
    std::size_t from = 0;
    for (std::size_t bar = synopsis.find(" | "); ; bar = synopsis.find(" | ", from)) {
        const std::string one = synopsis.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        // `from` is 0 only for the first synopsis, which alone gets "usage:". Both prefixes are 15
        // wide, so "capture" wraps to column 23; in a group such as "params" the lines wrap to 22,
        // under the subcommand's name.
        out += wrap(from == 0 ? "usage: loopctl " : "       loopctl ", one, 15 + command_path(app).size() + 1);
        if (bar == std::string::npos) break;
        from = bar + 3;
    }
    out += "\n" + wrap("", app->get_description(), 0);
    std::vector<const CLI::Option*> arguments, options;
    for (const CLI::Option* o : own_options(app)) (is_argument(o) ? arguments : options).push_back(o);
    if (app->get_help_ptr()) options.push_back(app->get_help_ptr());
    if (!arguments.empty()) {
        out += "\nArguments:\n";
        for (const CLI::Option* o : arguments) out += entry(option_label(o), o->get_description(), kOptionColumn, 4);
    }
    out += "\nOptions:\n";
    for (const CLI::Option* o : options)
        out += entry(option_label(o), o->get_description() + (o->get_required() ? " (required)" : ""), kOptionColumn,
                     4);
    const auto subs = app->get_subcommands({});
    if (!subs.empty()) {
        out += "\nCommands:\n";
        // Direct children only: one that is itself made of commands appears as a single entry with
        // its synopses joined, unlike the program's list, which goes down to the leaves.
        for (const CLI::App* c : subs)
            out += entry(command_synopsis(c, program_options_), c->get_description(), kCommandColumn,
                         command_path(c).size() + 3);
    }
    return out + "\n" + wrap("", program_options_note(app, program_options_), 0);
}
