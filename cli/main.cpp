// infoglean: gathers information about media files through the Infoglean manager and its acquirers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "com_client.h"
#include "commands.h"

namespace {

constexpr const char* kFooter =
    "The registry (installed components and stored results) lives in the prefix: --prefix DIR, else\n"
    "$INFOGLEAN_PREFIX, else ${XDG_DATA_HOME:-$HOME/.local/share}/infoglean.\n"
    "`infoglean help COMMAND` (or COMMAND --help) tells a command's options.\n"
    "Exit codes: 0 done (every file scanned or fresh), 1 something failed, 2 usage error,\n"
    "3 damaged files found (scan: every file was read, and some are damaged: decode errors, cut\n"
    "short, or a FLAC MD5 mismatch; album, tag: a damaged track was used; 1 wins when a file also\n"
    "failed), 130 interrupted (Ctrl-C or SIGTERM; the results stored so far are kept).";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Gathers information about media files: each file's decoded audio runs through plug-in\n"
                 "acquirers (loudness, fingerprint, checksum, levels, tags), which store what they find.",
                 "infoglean"};
    app.footer(kFooter);
    app.set_version_flag("--version,-V", "infoglean " INFOGLEAN_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // --prefix may come after the command as well
    std::string prefix;
    app.add_option("--prefix", prefix, "the platform prefix to use instead of $INFOGLEAN_PREFIX");

    cli::SetupOptions setupOptions;
    CLI::App* setup = app.add_subcommand(
        "setup", "Register the DLL and the bundled acquirers into the prefix (again: does no harm).\n"
                 "Finds them beside this program: in the build tree, or in the installed tree's lib/.");
    CLI::Option* remove = setup->add_flag(
        "--remove", setupOptions.remove,
        "unregister them instead; the acquirers' stored results stay in the prefix for the next setup");
    setup->add_flag("--delete-results", setupOptions.deleteResults,
                    "with --remove: delete the acquirers' stored results as well")
        ->needs(remove);

    bool json = false;
    CLI::App* list = app.add_subcommand(
        "list", "The installed acquirers: name, CLSID, module, and whether each can be created (if not, why).");
    list->add_flag("--json", json, "JSON Lines: one object per acquirer");

    cli::ScanOptions scan;
    scan.jobs = std::max(1u, std::thread::hardware_concurrency());
    CLI::App* scanCmd = app.add_subcommand(
        "scan",
        "Scan files and folders with the installed acquirers and print the headline figures per file.\n"
        "Folders are walked recursively, sorted, for the formats the decoders read (or what --include\n"
        "names). Files whose stored results are fresh (same size and modification time) are skipped\n"
        "unless --force. A file whose audio did not all decode, is shorter than it states, or fails its\n"
        "FLAC MD5 is reported \"damaged\" with the reason. A file that changed while it was scanned,\n"
        "or whose results cannot be stored (the registry not writable, the disk full), fails with the\n"
        "reason and keeps nothing of the run. Progress goes to standard error: a live line on a\n"
        "terminal, one line per finished file otherwise.");
    scanCmd->add_option("paths", scan.paths, "media files and folders");
    // One value per occurrence, so that the paths after it stay paths.
    scanCmd->add_option("--acquirer", scan.acquirers, "use only this acquirer (repeatable; default: all installed)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    scanCmd->add_option("--jobs,-j", scan.jobs, "files scanned at once, each on a thread of its own (default: cores)")
        ->check(cli::WholeNumberIn(1, 1024));
    cli::AddWalkOptions(*scanCmd, scan.walk);
    scanCmd->add_flag("--force", scan.force, "scan again files whose stored results are fresh");
    scanCmd->add_flag("--json", scan.json, "JSON Lines on standard output: one object per file with every value");
    scanCmd->add_option("--shard", scan.shard,
                        "K/N: only shard K (1..N) of N, by a stable hash (64-bit FNV-1a) of each file's path\n"
                        "relative to the folder given; every machine picks the same files for the same K");
    scanCmd->add_option("--files-from", scan.filesFrom, "also scan the files listed in FILE, one a line ('-': standard input)");
    scanCmd->add_flag("--null,-0", scan.nul, "the --files-from list is separated by NUL characters, not lines");

    cli::ShowOptions showOptions;
    CLI::App* show = app.add_subcommand(
        "show", "Print the stored results of files (folders recursively) without decoding, marked stale\n"
                "where the file changed since it was scanned, and damaged where they say so; title, artist\n"
                "and album (stored by the Tags acquirer) beside the headline figures. Exit code 1 when a\n"
                "file has none.");
    show->add_option("paths", showOptions.paths, "media files and folders");
    cli::AddWalkOptions(*show, showOptions.walk);
    CLI::Option* showJson = show->add_flag("--json", showOptions.json, "JSON Lines: one object per file");
    show->add_flag("--csv", showOptions.csv, "CSV (RFC 4180) with a header row: one row per file")->excludes(showJson);

    cli::AlbumOptions albumOptions;
    CLI::App* album = app.add_subcommand(
        "album", "Album loudness, ReplayGain album gain, album peak and loudness range, from the tracks' stored loudness\n"
                 "results, without decoding. The files given make one album; each folder given is one;\n"
                 "or --album-by tag. Files without fresh stored results are named and left out (exit code 1).\n"
                 "A damaged track (as `scan` reports it) is counted in as it decoded and named on standard\n"
                 "error and in the output (exit code 3).");
    album->add_option("paths", albumOptions.paths, "tracks and folders");
    cli::AddAlbumGroupingOptions(*album, albumOptions.grouping);
    CLI::Option* albumJson = album->add_flag("--json", albumOptions.json, "JSON Lines: one object per album");
    album->add_flag("--csv", albumOptions.csv, "CSV (RFC 4180) with a header row: one row per album")
        ->excludes(albumJson);

    cli::PlotOptions plot;
    CLI::App* plotCmd = app.add_subcommand(
        "plot", "Draw a scanned file's waveform (from the Levels results) per channel over a time axis,\n"
                "with its loudness, true peak and gain in the caption, into a PNG.");
    plotCmd->add_option("file", plot.file, "a scanned media file")->required();
    plotCmd->add_option("--out,-o", plot.out, "the PNG to write ('-': standard output)")->required();
    plotCmd->add_option("--width", plot.width, "in pixels (default 1200)")->check(cli::WholeNumberIn(200, 10000));
    plotCmd->add_option("--height", plot.height, "in pixels (default 600)")->check(cli::WholeNumberIn(150, 10000));

    cli::ExportOptions exportOptions;
    CLI::App* exportCmd = app.add_subcommand(
        "export", "Write the stored results of files (every file the prefix holds results for, by default)\n"
                  "into one file that `infoglean import` merges into another prefix, losing nothing:\n"
                  "JSON Lines, binary values in base64, with each file's size and modification time.");
    exportCmd->add_option("paths", exportOptions.paths, "files and folders whose stored results to export");
    exportCmd->add_option("--out,-o", exportOptions.out, "the export to write ('-': standard output)")->required();
    exportCmd->add_option("--relative-to", exportOptions.relativeTo,
                          "write paths relative to this folder (import with --root where it is mounted)");

    cli::ImportOptions importOptions;
    CLI::App* importCmd = app.add_subcommand(
        "import", "Merge exports into this prefix. Each export is checked whole first: a damaged or truncated\n"
                  "one is refused, naming its line, and changes nothing; then each file's results are written\n"
                  "in one transaction, --jobs files at once. Where both sides hold an acquirer's results for a\n"
                  "file, the later ScannedAt wins; importing the same export again changes nothing.");
    importCmd->add_option("files", importOptions.files, "exports made by `infoglean export`")->required();
    importCmd->add_option("--root", importOptions.root,
                          "the folder here that the paths of an export made with --relative-to are relative to");
    importOptions.jobs = scan.jobs;
    importCmd->add_option("--jobs,-j", importOptions.jobs,
                          "files written at once, each in a transaction of its own on a thread of its own (default: cores)")
        ->check(cli::WholeNumberIn(1, 1024));

    cli::TagOptions tag;
    tag.jobs = scan.jobs;
    std::string opusMode = "r128";
    std::vector<double> clipCeiling;
    CLI::App* tagCmd = app.add_subcommand(
        "tag",
        "Write ReplayGain tags into files (folders recursively) from their stored loudness results, without\n"
        "decoding: REPLAYGAIN_TRACK_GAIN/PEAK and ALBUM_GAIN/PEAK (albums as `album` groups them), in each\n"
        "format's own tags (ID3v2 in MP3, WAV and AIFF; Xiph comments in FLAC, Ogg and Opus; MP4 freeform\n"
        "atoms; ASF attributes; APEv2 in WavPack, APE and Musepack).\n"
        "A file is never left damaged: new tags that fit in its padding are written in place behind a\n"
        "journal, others through a copy renamed over it; either way its audio packets are first proven\n"
        "unchanged. Its stored results are then re-stamped, so it stays fresh. Files without fresh\n"
        "stored loudness results are refused by name (scan them first, or --scan). Values already\n"
        "present are left: a second run changes nothing. A damaged file (as `scan` reports it) is tagged\n"
        "from what decoded, since that is the audio that plays, and named in a note (exit code 3).");
    tagCmd->add_option("paths", tag.paths, "media files and folders");
    cli::AddAlbumGroupingOptions(*tagCmd, tag.grouping);
    tagCmd->add_option("--jobs,-j", tag.jobs, "files tagged at once (default: cores)")->check(cli::WholeNumberIn(1, 1024));
    tagCmd->add_option("--target", tag.gains.targetLufs, "reference loudness of the ReplayGain gains, LUFS (default -18)")
        ->check(CLI::Range(-70.0, 0.0));
    tagCmd->add_option("--clip-prevention", clipCeiling,
                       "lower a gain so that peak x gain stays at or under MAX_DBTP (default -1); says so per file")
        ->expected(0, 1)
        ->allow_extra_args(false)
        // Its value is optional, so a path written right after it is taken for one: say how to part them.
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                char* end = nullptr;
                std::strtod(text.c_str(), &end);
                if (!text.empty() && *end == '\0') return {};
                return "\"" + text + "\" is not a ceiling in dBTP; to use the default -1 before paths, write "
                       "--clip-prevention=-1 or put the option after them";
            },
            ""))
        ->type_name("[MAX_DBTP]");
    tagCmd->add_flag("--extra", tag.gains.extra,
                     "also REPLAYGAIN_REFERENCE_LOUDNESS (\"-18.00 LUFS\"), REPLAYGAIN_TRACK_RANGE and\n"
                     "REPLAYGAIN_ALBUM_RANGE (loudness range)");
    tagCmd->add_option("--opus", opusMode,
                       "Opus players disagree on where the gain is. r128 (default, as RFC 7845, Ogg Opus, says):\n"
                       "R128_TRACK_GAIN/R128_ALBUM_GAIN, Q7.8 dB against -23 LUFS, the header gain left alone. header:\n"
                       "the header output gain, which every player applies, set to the album gain, the R128 tags then\n"
                       "relative to it (the file must be scanned again afterwards). rg: ReplayGain tags as in Vorbis.")
        ->check(CLI::IsMember({"r128", "header", "rg"}));
    tagCmd->add_option("--id3v2", tag.style.id3v2Version, "ID3v2 version written into MP3, WAV and AIFF: 4 (default) or 3")
        ->check(CLI::IsMember({3, 4}));
    tagCmd->add_flag("--lowercase", tag.style.lowercase, "lower-case keys (replaygain_track_gain) where players want them");
    tagCmd->add_flag("--dry-run", tag.dryRun, "show per file the tags found and the tags that would be written; change nothing");
    tagCmd->add_flag("--remove", tag.remove,
                     "take our tags out instead (ReplayGain, R128; with --opus header the header gain back to 0)");
    tagCmd->add_flag("--keep-mtime", tag.keepMtime, "keep each file's modification time");
    tagCmd->add_flag("--scan", tag.scan, "first scan the files that have no fresh stored results (with --jobs)");
    cli::ServeOptions serve;
    CLI::App* serveCmd = app.add_subcommand(
        "serve", "Serve the stored results as a web page (library, tracks, albums, waveforms, playback) and\n"
                 "a JSON API, read-only, until Ctrl-C (exit code 0). New results of a scan beside it appear on reload.\n"
                 "On an address other than loopback every request needs the token (--token, else one is made\n"
                 "and printed in the page's address).");
    serveCmd->add_option("--listen", serve.listen, "HOST:PORT to listen on (default 127.0.0.1:8077; port 0: any free one)");
    serveCmd->add_option("--token", serve.token, "the token requests must carry (default: none on loopback, else a new one)");
    serveCmd->add_flag("--open", serve.open, "open the page in the desktop's browser (xdg-open)");
    cli::AddAlbumGroupingOptions(*serveCmd, serve.grouping);
    double refreshSeconds = 2;
    serveCmd->add_option("--refresh", refreshSeconds,
                         "seconds between looks for new results (default 2); the files themselves are looked at\n"
                         "every 15th time, for the stale marks")
        ->check(CLI::Range(0.05, 3600.0));

    if (std::optional<int> answered = cli::AnswerWithoutCommand(app, argc, argv)) return *answered;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return cli::kExitUsage;
    }
    if (std::string problem = cli::PrefixOptionProblem(prefix); !prefix.empty() && !problem.empty()) {
        std::fprintf(stderr, "infoglean: %s\n", problem.c_str());
        return cli::kExitUsage;
    }
    if (!prefix.empty()) setenv("INFOGLEAN_PREFIX", prefix.c_str(), 1);

    // A command that needs paths and got none says what to give, in words.
    auto nothingGiven = [](const char* message) {
        cli::PrintError(message);
        return cli::kExitUsage;
    };
    auto run = [&]() -> int {
        if (*setup) return cli::RunSetup(setupOptions);
        if (*list) return cli::RunList(json);
        if (*scanCmd) return cli::RunScan(scan);
        if (*show && showOptions.paths.empty())
            return nothingGiven("nothing to show: give the files or folders whose stored results to show");
        if (*show) return cli::RunShow(showOptions);
        if (*album && albumOptions.paths.empty())
            return nothingGiven("nothing to measure: give the tracks or folders that make the album");
        if (*album) return cli::RunAlbum(albumOptions);
        if (*plotCmd) return cli::RunPlot(plot);
        if (*exportCmd) return cli::RunExport(exportOptions);
        if (*importCmd) return cli::RunImport(importOptions);
        if (*tagCmd && tag.paths.empty()) return nothingGiven("nothing to tag: give the files or folders to tag");
        if (*tagCmd) {
            if (tagCmd->count("--clip-prevention"))
                tag.gains.clipMaxDbtp = clipCeiling.empty() ? -1.0 : clipCeiling.front();
            tag.gains.opus = opusMode == "header" ? cli::tagging::OpusMode::Header
                             : opusMode == "rg"   ? cli::tagging::OpusMode::ReplayGain
                                                  : cli::tagging::OpusMode::R128;
            return cli::RunTag(tag);
        }
        if (*serveCmd) {
            serve.refreshMs = static_cast<int>(refreshSeconds * 1000);
            return cli::RunServe(serve);
        }
        return cli::kExitUsage;
    };
    const int code = run();
    // Output that never reached its file (a full disk under `show --json > results`) fails the
    // command, in words: a script would otherwise take a cut-short listing for the whole. A
    // command that failed has said why already.
    if (code != cli::kExitOk && code != cli::kExitDamaged) return code;
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        cli::PrintError(std::string("standard output could not be written: ") +
                        (errno ? std::strerror(errno) : "write error") + " (what it shows is incomplete)");
        return cli::kExitFailed;
    }
    return code;
}
