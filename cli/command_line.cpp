/*
 * Gives the commands shared pieces for their options and looks over the raw arguments for a
 * command word. That look returns an exit code when the answer has been printed, 0 for help and 2
 * for a usage error, and nothing when the parser should carry on. It asks the parser's own
 * definitions for commands and options, so these must be added to the app beforehand.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace cli {

namespace {

std::string CommandNames(CLI::App& app) {
    std::string names;
    // The empty filter yields the commands defined; get_subcommands without an argument yields
    // only those already parsed.
    for (const CLI::App* command : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + command->get_name();
    return names;
}

// The options of the top level that take a value, whose value is no command.
bool TakesValue(CLI::App& app, const std::string& arg) {
    // "--name=value" carries its value along, so the next argument is not part of it.
    if (arg.find('=') != std::string::npos) return false;
    const CLI::Option* option = app.get_option_no_throw(arg);
    // A flag has type size 0, and an option unknown at the top level counts as taking no value.
    return option && option->get_type_size() > 0;
}

CLI::App* FindCommand(CLI::App& app, const std::string& name) {
    for (CLI::App* command : app.get_subcommands({}))
        if (command->check_name(name)) return command;
    return nullptr;
}

}  // namespace

// An empty return accepts the text. "12x" fails at the x, and a number too big for a long fails
// through errno, which is why that is cleared first. The second argument is the range shown in the
// help, such as "1-10".
CLI::Validator WholeNumberIn(long low, long high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            errno = 0;
            char* end = nullptr;
            long n = std::strtol(text.c_str(), &end, 10);
            if (!text.empty() && *end == '\0' && errno == 0 && n >= low && n <= high) return {};
            return "\"" + text + "\" is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        },
        std::to_string(low) + "-" + std::to_string(high));
}

void AddWalkOptions(CLI::App& command, WalkOptions& walk) {
    // A vector option would go on taking arguments: in "--include *.flac music" the folder would
    // become a second glob. One value per use prevents that, and TakeAll keeps the values of
    // repeated uses.
    command.add_option("--include", walk.include,
                       "in folders, take the files matching this glob instead of the decodable extensions\n"
                       "(repeatable; any case; with a / it matches the path below the folder given)")
        ->type_name("GLOB")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command.add_option("--exclude", walk.exclude, "in folders, leave out files and folders matching this glob (repeatable)")
        ->type_name("GLOB")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command.add_flag("--follow-symlinks", walk.followSymlinks,
                     "walk links to folders as folders (each folder once); without it they are named and left out");
}

std::optional<int> AnswerWithoutCommand(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (!arg.empty() && arg[0] == '-') {
            // Steps over the option's value, so that a folder named like a command is not taken
            // for one.
            if (TakesValue(app, arg)) ++i;
            continue;
        }
        if (arg == "help") {
            CLI::App* topic = nullptr;
            if (i + 1 < argc) {
                topic = FindCommand(app, argv[i + 1]);
                if (!topic) {
                    std::fprintf(stderr, "infoglean: there is no command \"%s\" (commands: %s)\n", argv[i + 1],
                                 CommandNames(app).c_str());
                    return 2;
                }
            }
            std::fputs((topic ? topic->help() : app.help()).c_str(), stdout);
            return 0;
        }
        if (FindCommand(app, arg)) return std::nullopt;
        std::fprintf(stderr, "infoglean: unknown command \"%s\" (commands: %s; `infoglean help` tells more)\n",
                     arg.c_str(), CommandNames(app).c_str());
        return 2;
    }
    // Reached only when no command word was found; help and version requests are left to the
    // parser.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") return std::nullopt;
    }
    std::fprintf(stderr, "infoglean: a command is needed: %s (`infoglean help` tells more)\n", CommandNames(app).c_str());
    return 2;
}

std::string PrefixOptionProblem(const std::string& prefix) {
    // With an error code status does not throw. A path that does not exist is no problem here, and
    // a link to a folder passes, since status follows links.
    std::error_code ec;
    const auto status = std::filesystem::status(prefix, ec);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return {};
    return "--prefix " + prefix + " is a file, not a folder (the prefix is the folder that holds the registry)";
}

}  // namespace cli
