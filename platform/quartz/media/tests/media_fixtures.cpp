#include "media_fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

extern "C" {
#include <libavutil/md5.h>
}

#include "temp_prefix.h"

namespace media_fixtures {
namespace {

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// ffmpeg's input options for a stereo signal of two tones.
std::string tones_input(int sample_rate, double seconds) {
    std::string tone = ":sample_rate=" + std::to_string(sample_rate) + ":duration=" + std::to_string(seconds) + " ";
    return "-f lavfi -i sine=frequency=440" + tone + "-f lavfi -i sine=frequency=660" + tone +
           "-filter_complex [0][1]amerge=inputs=2 -ac 2";
}

void ffmpeg(const std::string& args) { run("ffmpeg -nostdin -v error -y " + args + " 2>&1"); }

std::string make(const std::string& dir, const std::string& name) {
    std::string file = dir + "/" + name;
    auto cut = [&](const std::string& from, double fraction) {
        std::filesystem::path source = path(from);
        auto size = std::filesystem::file_size(source);
        std::filesystem::copy_file(source, file);
        std::filesystem::resize_file(file, uintmax_t(double(size) * fraction));
    };
    if (name == "truncated.m4a") {
        cut("tones.m4a", 0.5);  // the index (moov) sits at the end
    } else if (name == "truncated.flac") {
        cut("tones.flac", 0.5);
    } else if (name == "empty.wav") {
        FILE* f = fopen(file.c_str(), "wb");
        if (f) fclose(f);
    } else if (name == "garbage.mp3") {
        FILE* f = fopen(file.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write " + file);
        for (int i = 0; i < 20000; ++i) fprintf(f, "not audio at all %d\n", i);
        fclose(f);
    } else if (name == "video.mp4") {
        ffmpeg("-f lavfi -i testsrc=duration=2:size=64x48:rate=10 -c:v mpeg4 " + file);
    } else {
        // The stem names a sample format of the source: u8, s24, s32, f32 or f64 ("s24.flac").
        static const std::map<std::string, std::string> codecs = {
            {"u8.wav", "-c:a pcm_u8"},         {"s24.wav", "-c:a pcm_s24le"},
            {"s32.wav", "-c:a pcm_s32le"},     {"f32.wav", "-c:a pcm_f32le"},
            {"f64.wav", "-c:a pcm_f64le"},     {"s24.flac", "-c:a flac -sample_fmt s32"},
        };
        auto codec = codecs.find(name);
        ffmpeg(tones_input(44100, 3) + " " + (codec != codecs.end() ? codec->second + " " : "") + file);
    }
    if (!std::filesystem::exists(file)) throw std::runtime_error("ffmpeg made no " + name);
    return file;
}

}  // namespace

const std::string& path(const std::string& name) {
    static testsupport::TempDir dir("media-fixtures");
    static std::map<std::string, std::string> made;
    std::string key = name.find('.') == std::string::npos ? "tones." + name : name;
    auto it = made.find(key);
    if (it == made.end()) it = made.emplace(key, make(dir.path(), key)).first;
    return it->second;
}

const std::string& tones(const std::string& ext, int sample_rate, double seconds) {
    static testsupport::TempDir dir("media-tones");
    static std::set<std::string> made;
    std::string file = dir.path() + "/tones-" + std::to_string(sample_rate) + "-" +
                       std::to_string(int64_t(seconds * 1000)) + "ms." + ext;
    auto it = made.find(file);
    if (it == made.end()) {
        ffmpeg(tones_input(sample_rate, seconds) + " " + file);
        if (!std::filesystem::exists(file)) throw std::runtime_error("ffmpeg made no " + file);
        it = made.insert(file).first;
    }
    return *it;
}

const std::vector<std::string>& formats() {
    static const std::vector<std::string> all = {"wav", "mp3", "flac", "ogg", "opus", "m4a", "wma", "aiff"};
    return all;
}

Reference reference(const std::string& file) {
    // Mono 16-bit output: one sample is two bytes, whatever the file's channels.
    std::string rate = run("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate "
                           "-of default=nw=1:nk=1 " + file);
    std::string pcm = run("ffmpeg -nostdin -v error -threads 1 -i " + file + " -ac 1 -f s16le -");
    Reference r;
    r.samples = int64_t(pcm.size() / 2);
    r.sample_rate = std::stoi(rate);
    return r;
}

std::string reference_md5(const std::string& file, const std::string& options) {
    std::string out =
        run("ffmpeg -nostdin -v error -threads 1 -i " + file + " " + options + " -f md5 -");
    auto at = out.find("MD5=");
    if (at == std::string::npos) throw std::runtime_error("no MD5 from ffmpeg for " + file);
    return out.substr(at + 4, 32);
}

void write_wav(const std::string& target, const WavFields& fields) {
    std::ifstream in(path("wav"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The ffmpeg program writes RIFF, WAVE and the 16-byte format chunk first.
    if (bytes.size() < 36 || std::string(&bytes[12], 4) != "fmt ")
        throw std::runtime_error("the fixture WAV has no format chunk where expected");
    auto put = [&](size_t at, uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xff);
    };
    put(22, fields.channels, 2);
    put(24, fields.sample_rate, 4);
    put(28, uint32_t(uint64_t(fields.sample_rate) * fields.block_align), 4);
    put(32, fields.block_align, 2);
    put(34, fields.bits_per_sample, 2);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + target);
}

std::string md5_hex(const std::vector<uint8_t>& bytes) {
    uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), bytes.size());
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

}  // namespace media_fixtures
