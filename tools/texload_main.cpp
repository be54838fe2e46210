// texload: see what an image file decodes to and what texture a device would make of it,
// convert files between formats and sizes, writing PNG or DDS, and compare two images.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "conversion.h"
#include "format_names.h"
#include "messages.h"
#include "output_file.h"
#include <texload/formats.h>
#include <texload/report.h>
#include <texload/com_ref.h>
#include <texload/dds.h>
#include <texload/software_device.h>
#include <texload/texload.h>
#include "dds_writer.h"
#include "tool_options.h"

#ifndef TEXLOAD_VERSION
// Applies only when the build passes no TEXLOAD_VERSION; --version then prints "texload unknown".
// Main hands the macro to printf as a %s argument, so a definition from the build has to be a
// quoted string.
#define TEXLOAD_VERSION "unknown"
#endif

namespace texload::tool {
namespace {

// Main writes this text to stdout with fputs, so a percent sign in it needs no doubling. The raw
// string needs its own delimiter because the messages section contains a closing parenthesis
// followed by a quote, which would end a plain R"( string there. Defaults and exit statuses are
// written out by hand and have to be changed together with the code that sets them.
const char USAGE[] = R"USAGE(usage:
  texload info FILE [--json] [--header] [options]
      Prints what FILE decodes to (file.width, file.height, file.depth, file.levels,
      file.format, file.faces), the facts of its header (header.container, header.faces,
      header.alpha, header.decoded-bytes, header.file-bytes), the texture the options
      give (texture.width, texture.height, texture.levels, texture.format; for a cube
      map also texture.faces, for a volume texture.depth) and every
      change made to fit the device (texture.change.N), one "key: value" per line; with
      --json the same facts as one JSON object {"file": {...}, "texture": {...},
      "header": {...}, "changes": [...], "warnings": [...]}.
      --header        the header alone: no pixels decoded, no texture made
  texload convert FILE -o OUT [options]
      OUT ending in .png: one level (--level N, default 0) as 8-bit grey, grey+alpha,
      RGB or RGBA, whichever holds the level's format; of a cube map one face
      (--face N, 0 to 5 for +X -X +Y -Y +Z -Z, default 0), of a volume one slice
      (--slice N, default 0).
      OUT ending in .dds: every level in the texture's own format (a cube map with
      all six faces, a volume with all its slices).
      --dds-header dx10|classic  the DDS header (default classic); dx10 adds the extended
                      header with the DXGI format, for the formats DXGI names
      OUT "-": standard output, as --to says (default png).
  texload convert INPUT... --out-dir DIR [--to png|dds] [-j N] [options]
      Converts many files at once: each INPUT is a file, or a folder whose image files
      (.bmp .dib .png .jpg .jpeg .tga .ppm .dds, in its subfolders too) are all taken.
      DIR/NAME.png or DIR/NAME.dds is written for each, keeping a folder's subfolders.
      --to png|dds    what to write (default png)
      -j N, --jobs N  files converted at once, each on its own thread and device
                      (default: one per CPU the process may run on)
      -y, --overwrite replace existing outputs (kept otherwise; -o OUT always replaces)
      A file that fails is reported with its name and HRESULT and the others go on. On
      a terminal a progress line shows done/total and files per second.
  texload compare A B [--diff OUT.png] [--max-rmse X]
      Decodes both (any readable format) to 8-bit RGBA and prints per-channel RMSE,
      PSNR and largest difference (rmse.r ... max). --diff writes |A - B| as a PNG;
      --max-rmse X makes the exit status 1 when the RMSE of all channels is above X.
  texload formats
      Lists every pixel format with the decoders that produce it and whether the tool
      can write it as PNG and as DDS.
  FILE or INPUT "-" reads standard input.

options:
  --format NAME       texture format: a format name without D3DFMT_ (A8R8G8B8, DXT5,
                      BC1 = DXT1, BC2 = DXT3, BC3 = DXT5, UNKNOWN ...); default UNKNOWN
                      (derived from the file)
  --width N, --height N
                      texture size; default the file's (at most --max-size)
  --levels N          mip levels; 0 = full chain (default)
  --filter FILTER     filter for the levels the file provides
  --mip-filter FILTER filter for the levels the library makes
  --color-key 0xAARRGGBB
                      colour that becomes transparent black; default none
  --pool managed|default|systemmem
  --level N           the level convert writes to PNG
  --face N            the cube face convert writes to PNG (0 to 5)
  --slice N           the volume slice convert writes to PNG
  --device-formats F1,F2,...
                      formats the device accepts; default every table format
  --caps pow2,square,nomip,nocube,novolume
                      device restrictions: power-of-two sizes, square textures, no mipmaps,
                      no cube textures, no volume textures
  --max-size N        largest texture width and height (default 16384)
  --max-aspect N      largest aspect ratio (default none)
  --max-pixels N      most pixels one decode may produce, every level and face counted
                      (default 268435456); a larger file fails before its pixels are made
  --strict            damage a decoder would repair (corrupt JPEG data) is a failure
  --ignore-gamma      PNG samples as stored: no correction for a gAMA chunk
  --gamma-correct     the levels the library makes are filtered in linear light (sRGB)
  --dxt-quality default|high
                      DXT block encoder: the standard one, or a slower one of lower error
  -q, --quiet         no warning lines
  -h, --help          this text
  --version           the tool's version

  FILTER is none|point|linear|triangle|box|default, optionally followed by +mirror-u,
  +mirror-v, +mirror-w, +mirror, +dither; or a number such as 0x80004.
  Every option takes its value as --opt VALUE or --opt=VALUE.

messages:
  A failure prints one line on stderr: "texload: FILE: REASON (NAME 0xXXXXXXXX)". Each
  change made to fit the device and each repaired damage in a file prints a warning line
  "texload: FILE: warning: ..." (not with --quiet).

exit status:
  0  success
  1  some files of a batch failed; compare above --max-rmse
  2  usage error
  3  an input could not be read, decoded or loaded
  4  an output could not be written

examples:
  texload info photo.jpg --device-formats X8R8G8B8,R5G6B5
  texload convert photo.jpg -o photo.dds --format DXT1 --levels 0
  texload convert textures/ extra.tga --out-dir out --to dds --format DXT5 -j 8
  texload compare photo.dds photo.png --max-rmse 4
)USAGE";

// Messages go to stderr because stdout may be carrying the image (OUT "-") or the JSON of info.
// The line is an argument, not the format, so a percent sign in a file name is printed as it
// stands.
void PrintLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Hands the status back so that a caller can print and leave in one statement, as in return
// Fail(...). An empty file stands for a failure that belongs to no file, such as a device that
// cannot be created; an empty reason leaves hr as the only cause given.
int Fail(int status, const std::string& file, const std::string& reason, HRESULT hr) {
    PrintLine(FailureLine(file, reason, hr));
    return status;
}

// The command line as a whole is at fault here, so no file is named, and each usage error carries
// the same HRESULT and status.
int Usage(const std::string& message) { return Fail(EXIT_USAGE, "", message, E_INVALIDARG); }

// Base 0 lets the prefix choose the base: "0x80004" is hexadecimal, "16" decimal, and "010" is
// octal 8. A leading minus is refused first because strtoull accepts one and negates in unsigned
// arithmetic. *value is written only on success, so a refused text leaves the earlier setting in
// place.
bool ParseNumber(const std::string& text, uint32_t* value) {
    if (text.empty() || text[0] == '-') return false;
    // strtoull reports overflow through errno and leaves errno alone on success, so a value left
    // from an earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // "12px" stops at the p and "abc" stops at its first letter, so both leave *end nonzero and
    // are refused. The range test is needed because the parsed type is wider than the result:
    // 4294967295 passes and 4294967296 does not.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *value = uint32_t(v);
    return true;
}

// Works as ParseNumber does, for a fractional limit such as 2.5, and again leaves *value alone
// when the text is refused.
bool ParseDecimal(const std::string& text, double* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The comparison is negated on purpose: a NaN, which strtod reads from "nan", fails v >= 0 and
    // is refused along with negative numbers. Written as v < 0 it would let NaN through, and no
    // RMSE would ever compare as above it.
    if (errno != 0 || *end != '\0' || !(v >= 0)) return false;
    *value = v;
    return true;
}

// Reads either a plain number or a type name followed by flags, such as
// "triangle+mirror-u+dither". The type is stored before the flags are read, so "linear+foo"
// returns false with *filter already changed; the caller has to give up on false, which
// ApplyOption does by returning a usage error.
bool ParseFilter(const std::string& spec, uint32_t* filter) {
    // A number is taken as the finished filter word: its bits are not compared with the tables
    // below, and "4+dither" fails because ParseNumber allows no trailing text. The cast is needed
    // because isdigit is undefined for negative char values.
    if (!spec.empty() && std::isdigit(static_cast<unsigned char>(spec[0]))) return ParseNumber(spec, filter);
    struct Named {
        const char* name;
        uint32_t value;
    };
    // Types exclude each other and one is required, so the flags sit in a table of their own;
    // "dither" alone is refused because it names no type.
    static const Named TYPES[] = {{"none", FILTER_NONE},         {"point", FILTER_POINT},
                                  {"linear", FILTER_LINEAR},     {"triangle", FILTER_TRIANGLE},
                                  {"box", FILTER_BOX},           {"default", DEFAULT_VALUE}};
    static const Named FLAGS[] = {{"mirror-u", FILTER_MIRROR_U}, {"mirror-v", FILTER_MIRROR_V},
                                  {"mirror-w", FILTER_MIRROR_W}, {"mirror", FILTER_MIRROR},
                                  {"dither", FILTER_DITHER}};
    // Without a plus sign this is npos; substr then takes the whole text as the type, and the flag
    // loop below does not run.
    size_t plus = spec.find('+');
    const std::string type = spec.substr(0, plus);
    bool found = false;
    for (const Named& t : TYPES) {
        if (type == t.name) {
            *filter = t.value;
            found = true;
        }
    }
    if (!found) return false;
    // plus is the position of the sign before the flag being read, next that of the sign after it.
    // For "box+mirror+dither", plus is 3 and next 10, so the flag is the 6 characters from 4,
    // "mirror"; then plus is 10, next is npos and the rest, "dither", is the last flag. A trailing
    // plus sign yields an empty flag, which matches no name and is refused.
    while (plus != std::string::npos) {
        size_t next = spec.find('+', plus + 1);
        const std::string flag = spec.substr(plus + 1, next == std::string::npos ? next : next - plus - 1);
        bool known = false;
        for (const Named& f : FLAGS) {
            if (flag == f.name) {
                // DEFAULT_VALUE has all 32 bits set, so OR-ing a flag into it would change nothing
                // and the flag would be lost without a word.
                if (*filter == DEFAULT_VALUE) return false;  // the default carries its own flags
                *filter |= f.value;
                known = true;
            }
        }
        if (!known) return false;
        plus = next;
    }
    return true;
}

// Splits at commas and refuses empty items, so "A,,B", ",A" and "A," all fail. Items are appended
// without clearing the vector, and those read before a failure stay in it.
bool ParseList(const std::string& text, std::vector<std::string>* items) {
    size_t start = 0;
    // The test is <= so that a trailing comma gets one more pass: for "A," start becomes 2, the
    // size of the text, the item is empty and the list is refused. An empty text fails in the same
    // way on its first pass.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (item.empty()) return false;
        items->push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !items->empty();
}

// Codes of the options without a short form.
enum LongOption {
    // Numbering starts at 256, above every character code, so one int can hold either a short
    // option's letter or one of these. OptionName and the error branch of ParseArguments rely on
    // that boundary.
    OPT_JSON = 256, OPT_OUT_DIR, OPT_TO, OPT_FORMAT, OPT_WIDTH, OPT_HEIGHT, OPT_LEVELS, OPT_LEVEL, OPT_FILTER,
    OPT_MIP_FILTER, OPT_COLOR_KEY, OPT_POOL, OPT_DEVICE_FORMATS, OPT_CAPS, OPT_MAX_SIZE, OPT_MAX_ASPECT,
    OPT_HEADER, OPT_DIFF, OPT_MAX_RMSE, OPT_VERSION, OPT_DDS_HEADER, OPT_MAX_PIXELS, OPT_STRICT,
    OPT_IGNORE_GAMMA, OPT_GAMMA_CORRECT, OPT_DXT_QUALITY, OPT_FACE, OPT_SLICE,
};

// With a null flag pointer getopt_long returns the last field, so --jobs, --quiet, --help and
// --overwrite give the same code as their letters and need no handling of their own. getopt_long
// also accepts any unambiguous beginning of a name, so a new name can make an abbreviation that
// worked before ambiguous. The entry of zeros ends the table, for getopt_long and for OptionName.
const option LONG_OPTIONS[] = {
    {"json", no_argument, nullptr, OPT_JSON},
    {"out-dir", required_argument, nullptr, OPT_OUT_DIR},
    {"to", required_argument, nullptr, OPT_TO},
    {"jobs", required_argument, nullptr, 'j'},
    {"format", required_argument, nullptr, OPT_FORMAT},
    {"width", required_argument, nullptr, OPT_WIDTH},
    {"height", required_argument, nullptr, OPT_HEIGHT},
    {"levels", required_argument, nullptr, OPT_LEVELS},
    {"level", required_argument, nullptr, OPT_LEVEL},
    {"face", required_argument, nullptr, OPT_FACE},
    {"slice", required_argument, nullptr, OPT_SLICE},
    {"filter", required_argument, nullptr, OPT_FILTER},
    {"mip-filter", required_argument, nullptr, OPT_MIP_FILTER},
    {"color-key", required_argument, nullptr, OPT_COLOR_KEY},
    {"pool", required_argument, nullptr, OPT_POOL},
    {"device-formats", required_argument, nullptr, OPT_DEVICE_FORMATS},
    {"caps", required_argument, nullptr, OPT_CAPS},
    {"max-size", required_argument, nullptr, OPT_MAX_SIZE},
    {"max-aspect", required_argument, nullptr, OPT_MAX_ASPECT},
    {"quiet", no_argument, nullptr, 'q'},
    {"header", no_argument, nullptr, OPT_HEADER},
    {"diff", required_argument, nullptr, OPT_DIFF},
    {"max-rmse", required_argument, nullptr, OPT_MAX_RMSE},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"dds-header", required_argument, nullptr, OPT_DDS_HEADER},
    {"max-pixels", required_argument, nullptr, OPT_MAX_PIXELS},
    {"strict", no_argument, nullptr, OPT_STRICT},
    {"ignore-gamma", no_argument, nullptr, OPT_IGNORE_GAMMA},
    {"gamma-correct", no_argument, nullptr, OPT_GAMMA_CORRECT},
    {"dxt-quality", required_argument, nullptr, OPT_DXT_QUALITY},
    {"overwrite", no_argument, nullptr, 'y'},
    {nullptr, 0, nullptr, 0},
};

// The option as the user wrote it, for messages: "--width" or "-j".
std::string OptionName(int code) {
    // A code below 256 is the letter itself. The long and short forms share that code, so --jobs
    // is named "-j" here.
    if (code < 256) return std::string("-") + char(code);
    for (const option* o = LONG_OPTIONS; o->name; ++o) {
        if (o->val == code) return std::string("--") + o->name;
    }
    return "?";
}

// What main does after parsing.
struct Parsed {
    // Main looks at help, then version, then error. ParseArguments returns as soon as it sets one
    // of them, so the options may be only partly filled in when any of them is set.
    bool help = false;
    bool version = false;
    std::string error;  // a usage error
};

// Applies one option with its value; an empty string, or the message of a usage error.
std::string ApplyOption(int code, const std::string& value, Options* o, bool* toGiven, bool* widthGiven,
                        bool* heightGiven) {
    // Cases store the value even when they then clear ok, so after a non-empty result *o must not
    // be used. A repeated option overwrites its earlier value, except that --device-formats and
    // --caps add to what was given before.
    bool ok = true;
    switch (code) {
    case 'o': o->output = value; break;
    // An empty directory is refused because an empty outDir is how the rest of the tool recognises
    // a run that is not a batch. An empty -o is let through here, and CheckCombination then
    // reports that convert needs an output.
    case OPT_OUT_DIR: o->outDir = value; ok = !value.empty(); break;
    case OPT_TO:
        o->to = value;
        // toGiven is kept apart from the value because CheckCombination has to tell an explicit
        // "--to png" from the default, which is the same text.
        ok = value == "png" || value == "dds";
        *toGiven = true;
        break;
    // Zero is refused, which leaves 0 free to mean that -j was not given; CheckCombination tests
    // jobs != 0 in that sense.
    case 'j': ok = ParseNumber(value, &o->jobs) && o->jobs > 0; break;
    case OPT_DDS_HEADER:
        ok = value == "dx10" || value == "classic";
        o->ddsDx10 = value == "dx10";
        break;
    case OPT_FORMAT: ok = ParseFormatName(value, &o->format); break;
    case OPT_WIDTH: ok = ParseNumber(value, &o->width); *widthGiven = true; break;
    case OPT_HEIGHT: ok = ParseNumber(value, &o->height); *heightGiven = true; break;
    case OPT_LEVELS: ok = ParseNumber(value, &o->levels); break;
    case OPT_LEVEL: ok = ParseNumber(value, &o->level); break;
    // The bound can be tested here because a cube map has six faces whatever the file holds. A
    // slice number has no such bound until the file has been read, so the next case accepts any
    // number.
    case OPT_FACE: ok = ParseNumber(value, &o->face) && o->face < 6; o->faceGiven = true; break;
    case OPT_SLICE: ok = ParseNumber(value, &o->slice); o->sliceGiven = true; break;
    case OPT_FILTER: ok = ParseFilter(value, &o->filter); break;
    case OPT_MIP_FILTER: ok = ParseFilter(value, &o->mipFilter); break;
    case OPT_COLOR_KEY: ok = ParseNumber(value, &o->colorKey); break;
    case OPT_POOL:
        if (value == "managed") o->pool = D3DPOOL_MANAGED;
        else if (value == "default") o->pool = D3DPOOL_DEFAULT;
        else if (value == "systemmem") o->pool = D3DPOOL_SYSTEMMEM;
        else ok = false;
        break;
    case OPT_DEVICE_FORMATS: {
        std::vector<std::string> names;
        // The names are looked at before ok is, so a bad name is reported ahead of a bad list:
        // "DXT1,FOO," gives the message about FOO, while "DXT1," gives the general one.
        ok = ParseList(value, &names);
        for (const std::string& name : names) {
            uint32_t f = 0;
            // ParseFormatName also accepts UNKNOWN, which --format uses for "derive it from the
            // file". In a list of what a device accepts it names no format, so it is refused here.
            if (!ParseFormatName(name, &f) || f == D3DFMT_UNKNOWN) return "unknown format '" + name + "'";
            o->deviceFormats.push_back(f);
        }
        break;
    }
    case OPT_CAPS: {
        std::vector<std::string> caps;
        ok = ParseList(value, &caps);
        for (const std::string& cap : caps) {
            // Each name only switches a restriction on, so several --caps options add up and none
            // undoes another.
            if (cap == "pow2") o->pow2 = true;
            else if (cap == "square") o->square = true;
            else if (cap == "nomip") o->noMip = true;
            else if (cap == "nocube") o->noCube = true;
            else if (cap == "novolume") o->noVolume = true;
            else return "unknown capability '" + cap + "'";
        }
        break;
    }
    case OPT_MAX_SIZE: ok = ParseNumber(value, &o->maxSize) && o->maxSize > 0; break;
    case OPT_MAX_ASPECT: ok = ParseNumber(value, &o->maxAspect); break;
    case OPT_MAX_PIXELS: {
        // Parsed through a 32-bit local, which makes 4294967295 the largest limit that can be
        // given. Zero is refused, since no decode could stay within it.
        uint32_t pixels = 0;
        ok = ParseNumber(value, &pixels) && pixels > 0;
        o->maxPixels = pixels;
        break;
    }
    case OPT_DXT_QUALITY:
        ok = value == "default" || value == "high";
        o->highQualityDxt = value == "high";
        break;
    case OPT_DIFF: o->diffOutput = value; ok = !value.empty(); break;
    case OPT_MAX_RMSE: ok = ParseDecimal(value, &o->maxRmse); break;
    // A code with no case is accepted without effect. An option added to LONG_OPTIONS therefore
    // needs either a case here or a branch in ParseArguments, or it will be silently ignored.
    default: break;
    }
    if (!ok) return "bad value '" + value + "' for " + OptionName(code);
    // Records that the user asked for something about the texture or the device, as opposed to
    // what is read or written; --level, --face and --slice only pick a part of the result and are
    // left out. --gamma-correct takes no value and sets the same flag in ParseArguments. A new
    // option that shapes the texture belongs in this list.
    switch (code) {
    case OPT_FORMAT: case OPT_WIDTH: case OPT_HEIGHT: case OPT_LEVELS: case OPT_FILTER: case OPT_MIP_FILTER:
    case OPT_COLOR_KEY: case OPT_POOL: case OPT_DEVICE_FORMATS: case OPT_CAPS: case OPT_MAX_SIZE:
    case OPT_MAX_ASPECT: case OPT_DXT_QUALITY:
        o->textureOptionsGiven = true;
        break;
    default: break;
    }
    return {};
}

// The checks of the whole command line once every option is read.
std::string CheckCombination(const Options* o, bool toGiven, bool widthGiven, bool heightGiven,
                             const std::vector<std::string>& given) {
    // Names are compared with what OptionName produced, so this finds options that have only a
    // long form; one with a letter is recorded as "-j", not "--jobs".
    auto has = [&given](const char* name) {
        for (const std::string& g : given) if (g == name) return true;
        return false;
    };
    const std::string& c = o->command;
    // Comes first so that the checks below can rely on the command being one of these four.
    if (c != "info" && c != "convert" && c != "compare" && c != "formats") return "unknown command '" + c + "'";
    if (o->json && c != "info") return "--json goes with info";
    if (o->headerOnly && c != "info") return "--header goes with info";
    // These two are looked up by name, not by value, so giving them counts whatever the value is.
    if ((has("--diff") || has("--max-rmse")) && c != "compare") return "--diff and --max-rmse go with compare";
    if (o->faceGiven || o->sliceGiven) {
        if (o->faceGiven && o->sliceGiven) return "--face and --slice cannot be used together";
        // Exactly one of the two flags is set from here on, so the message names the option that
        // was really given.
        const char* which = o->faceGiven ? "--face" : "--slice";
        if (c != "convert") return std::string(which) + " goes with convert";
        // In a batch --to decides the kind of output, otherwise the name of OUT does. The check
        // for a missing OUT comes further down, so the name can still be empty here.
        const bool dds = o->outDir.empty() ? OutputIsDds(o->output, *o) : o->to == "dds";
        if (dds) return std::string(which) + " chooses what a PNG holds; a DDS output holds every face and slice";
    }
    // 0xFFFFFFFF is the library's "the file's size"; taken as a size it would be silently lost.
    for (const auto& side : {std::make_pair(widthGiven, std::make_pair("--width", o->width)),
                             std::make_pair(heightGiven, std::make_pair("--height", o->height))}) {
        // A side that was not given holds its default, which must not be measured against the
        // limits below.
        if (!side.first) continue;
        const uint32_t v = side.second.second;
        if (v == DEFAULT_VALUE) {
            return std::string(side.second.first) + " 4294967295 is the value that means the file's size; leave " +
                   side.second.first + " out instead";
        }
        // This has to wait until all options are read, because --max-size may follow --width. With
        // the default limit of 16384, "--width 20000" is refused, but with "--max-size 32768"
        // anywhere on the line it passes.
        if (v > o->maxSize) {
            return std::string(side.second.first) + " " + std::to_string(v) + " is beyond --max-size " +
                   std::to_string(o->maxSize);
        }
    }
    if (c == "formats") {
        if (!o->inputs.empty()) return "formats takes no input";
        return {};
    }
    if (o->inputs.empty()) return "no input file";
    if (c == "compare") {
        if (o->inputs.size() != 2) return "compare takes two inputs, A and B";
        // Covers all four output options: -o, --out-dir, --to and -j.
        if (!o->output.empty() || !o->outDir.empty() || toGiven || o->jobs != 0) return "compare takes no output options";
        // Standard input can be read through once only, so a second "-" would find it already at
        // its end.
        if (IsStandardStream(o->inputs[0]) && IsStandardStream(o->inputs[1])) return "only one input can be '-'";
        return {};
    }
    const bool batch = !o->outDir.empty();
    if (c == "info" && (batch || !o->output.empty() || toGiven || o->jobs != 0)) {
        return "info takes no output options";
    }
    if (c == "convert") {
        if (batch && !o->output.empty()) return "-o and --out-dir cannot be used together";
        if (!batch && o->output.empty()) return "convert needs -o OUT, or --out-dir DIR for a batch";
        // With a file name the extension already decides between PNG and DDS, and --to could
        // contradict it. Standard output has no extension, so there --to is allowed.
        if (!batch && toGiven && !IsStandardStream(o->output)) {
            return "--to goes with --out-dir or -o - (with -o the name of OUT decides)";
        }
    }
    // Only info and a convert without --out-dir get this far with batch false. The second input is
    // quoted because it is often the sign of an unquoted space or a wildcard that matched several
    // files.
    if (!batch && o->inputs.size() > 1) {
        return "more than one input file ('" + EscapeName(o->inputs[1]) + "')" +
               (c == "convert" ? "; use --out-dir DIR to convert several" : "");
    }
    return {};
}

// Stops at the first thing that settles the outcome, so order matters: "--help --width x" prints
// the help, while "--width x --help" reports the bad width. The checks that need the whole line
// run only after every option has been applied.
Parsed ParseArguments(int argc, char** argv, Options* o) {
    Parsed parsed;
    opterr = 0;  // the messages are ours
    bool toGiven = false, widthGiven = false, heightGiven = false;
    std::vector<std::string> given;
    int code;
    // The leading colon in the option string makes a missing value come back as ':' and not '?',
    // which is how the two messages below are told apart. GNU getopt_long moves operands behind
    // the options as it goes, so options may follow file names; after the loop argv from optind on
    // holds the command and its inputs.
    while ((code = getopt_long(argc, argv, ":ho:j:qy", LONG_OPTIONS, nullptr)) != -1) {
        if (code == 'h') {
            parsed.help = true;
            return parsed;
        }
        if (code == OPT_VERSION) {
            parsed.version = true;
            return parsed;
        }
        if (code == '?' || code == ':') {
            // getopt_long leaves in optopt the option's code when it knows the option (a value
            // missing, or one given to a flag), the letter of an unknown short option, or 0.
            const bool known = optopt >= 256 || (code == ':' && optopt != 0);
            // "-j" as the last argument gives ':' with optopt 'j', which is why a code below 256
            // can count as known. When optopt is 0 there is no code to look up, so the argument
            // getopt_long has just stepped over is quoted whole, for example "--colour".
            const std::string name = known ? OptionName(optopt)
                                           : optopt ? std::string("-") + char(optopt) : std::string(argv[optind - 1]);
            if (code == ':') {
                parsed.error = "option " + name + " needs a value";
            } else if (known) {
                parsed.error = "option " + name + " takes no value";
            } else {
                parsed.error = "unknown option " + EscapeName(name);
            }
            return parsed;
        }
        // Recorded before the option is applied, under the name that the has() lookup in
        // CheckCombination compares with.
        given.push_back(OptionName(code));
        if (code == OPT_JSON) {
            o->json = true;
        } else if (code == 'q') {
            o->quiet = true;
        } else if (code == 'y') {
            o->overwrite = true;
        } else if (code == OPT_STRICT) {
            o->strict = true;
        } else if (code == OPT_IGNORE_GAMMA) {
            o->ignoreFileGamma = true;
        } else if (code == OPT_GAMMA_CORRECT) {
            o->gammaCorrectMips = true;
            o->textureOptionsGiven = true;
        } else if (code == OPT_HEADER) {
            o->headerOnly = true;
        } else {
            // Every option that takes no value has to be handled above or it would end up in
            // ApplyOption's default case. The test of optarg guards the string, which cannot be
            // built from a null pointer.
            parsed.error = ApplyOption(code, optarg ? optarg : "", o, &toGiven, &widthGiven, &heightGiven);
            if (!parsed.error.empty()) return parsed;
        }
    }
    // Reached when the line holds options only or nothing at all. A lone "-" counts as an operand
    // for getopt_long, so it arrives among the inputs like a file name.
    if (optind >= argc) {
        parsed.error = "no command (try texload --help)";
        return parsed;
    }
    o->command = argv[optind++];
    for (; optind < argc; ++optind) o->inputs.push_back(argv[optind]);
    parsed.error = CheckCombination(o, toGiven, widthGiven, heightGiven, given);
    return parsed;
}

// The reason a load failed, in the words of the library, or of the system for a folder given
// as a file (which the library reports as a permission failure).
std::string LoadReason(const LoadedTexture& loaded, const std::string& file, HRESULT hr) {
    struct stat st;
    // The conditions run from cheap to costly: the file system is asked only after a permission
    // failure on a named file, and st is read only once stat has filled it in. A folder then reads
    // "Is a directory" in place of a refusal that would send the user looking at permissions; hr
    // itself stays as it was.
    if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) && !IsStandardStream(file) && stat(file.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        return std::strerror(EISDIR);
    }
    return LoadFailureReason(loaded, hr);
}

void PrintWarnings(const Options& o, const std::string& file, const LoadReport& report) {
    if (o.quiet) return;
    for (const std::string& line : WarningLines(file, report)) PrintLine(line);
}

// Prints what the file is and what texture the options give, as "key: value" lines or JSON.
// Format names are identifiers or 0x numbers, so they need no escaping in JSON.
void PrintInfo(const LoadedTexture* loaded, const ImageProbe* probe, const LoadReport* report, bool json) {
    // Two kinds of call arrive here: with --header only probe is set, otherwise loaded and report
    // are set and probe is null if the header could not be probed. At least one of loaded and
    // probe must be non-null, since the file's facts come from one or the other.
    ImageInfo info{};
    if (loaded) {
        info = loaded->info;
    } else {
        // The values are matched by position, so they have to stay in the order of ImageInfo's
        // members.
        info = ImageInfo{probe->width, probe->height, probe->depth, probe->levels, probe->format};
    }
    TextureShape shape;
    // Without a loaded texture the shape keeps its initial values; its format name is still made
    // below but is not printed.
    if (loaded) shape = ShapeOf(*loaded);
    const TextureKind kind = loaded ? loaded->kind : TextureKind::PLAIN;
    // The header's own count is preferred. When the probe failed, the kind of the loaded texture
    // stands in for it: 6 for a cube map, otherwise 1.
    const unsigned fileFaces = probe ? probe->faces : kind == TextureKind::CUBE ? 6 : 1;
    const std::string fileFormat = FormatName(info.format), textureFormat = FormatName(shape.format);
    std::vector<std::string> changes, warnings;
    if (report) {
        // changeCount may be larger than the number of entries, so it is capped before it is used
        // as the bound of the array. Changes past the cap are not listed.
        const uint32_t kept = report->changeCount < LoadReport::MAX_CHANGES ? report->changeCount
                                                                            : LoadReport::MAX_CHANGES;
        for (uint32_t i = 0; i < kept; ++i) {
            // The buffer lasts for one pass only; the string placed in the vector holds its own
            // copy of the text.
            char text[160];
            changes.push_back(DescribeFitChange(report->changes[i], text, sizeof text));
        }
        // The report holds the text of the first warning alone, so this list has at most one entry
        // and the count has to tell of the others.
        if (report->warningCount) warnings.push_back(report->firstWarning);
    }
    if (json) {
        // Faces and depth are named where they are not 1, so that the objects of plain
        // textures read as they always have.
        std::printf("{\n  \"file\": {\"width\": %u, \"height\": %u, \"depth\": %u, \"levels\": %u, "
                    "\"format\": \"%s\"",
                    info.width, info.height, info.depth, info.mipLevels, fileFormat.c_str());
        if (fileFaces != 1) std::printf(", \"faces\": %u", fileFaces);
        std::printf("}");
        if (loaded) {
            std::printf(",\n  \"texture\": {\"width\": %u, \"height\": %u, \"levels\": %u, \"format\": \"%s\"",
                        shape.width, shape.height, shape.levels, textureFormat.c_str());
            if (kind == TextureKind::CUBE) std::printf(", \"faces\": 6");
            if (kind == TextureKind::VOLUME) std::printf(", \"depth\": %u", shape.depth);
            std::printf("}");
        }
        if (probe) {
            std::printf(",\n  \"header\": {\"container\": \"%s\", \"faces\": %u, \"alpha\": %s, "
                        "\"decodedBytes\": %llu, \"fileBytes\": %llu}",
                        probe->container, probe->faces, probe->hasAlpha ? "true" : "false",
                        static_cast<unsigned long long>(probe->decodedBytes),
                        static_cast<unsigned long long>(probe->fileBytes));
        }
        // Each list begins with the comma that ends the part before it, so it has to come after
        // the "file" object. Both lists are printed even when empty, as [], which lets a reader of
        // the JSON rely on the two keys. JsonString supplies the quotes, since the format string
        // here has none.
        auto list = [](const char* key, const std::vector<std::string>& items) {
            std::printf(",\n  \"%s\": [", key);
            for (size_t i = 0; i < items.size(); ++i) std::printf("%s%s", i ? ", " : "", JsonString(items[i]).c_str());
            std::printf("]");
        };
        list("changes", changes);
        list("warnings", warnings);
        // With one warning the array already tells everything; the count appears only when
        // warnings were left out of it.
        if (report && report->warningCount > 1) std::printf(",\n  \"warningCount\": %u", report->warningCount);
        std::printf("\n}\n");
        return;
    }
    std::printf("file.width: %u\nfile.height: %u\nfile.depth: %u\nfile.levels: %u\nfile.format: %s\nfile.faces: %u\n",
                info.width, info.height, info.depth, info.mipLevels, fileFormat.c_str(), fileFaces);
    if (loaded) {
        std::printf("texture.width: %u\ntexture.height: %u\ntexture.levels: %u\ntexture.format: %s\n", shape.width,
                    shape.height, shape.levels, textureFormat.c_str());
        if (kind == TextureKind::CUBE) std::printf("texture.faces: 6\n");
        if (kind == TextureKind::VOLUME) std::printf("texture.depth: %u\n", shape.depth);
    }
    if (probe) {
        std::printf("header.container: %s\nheader.faces: %u\nheader.alpha: %s\nheader.decoded-bytes: %llu\n"
                    "header.file-bytes: %llu\n",
                    probe->container, probe->faces, probe->hasAlpha ? "yes" : "no",
                    static_cast<unsigned long long>(probe->decodedBytes),
                    static_cast<unsigned long long>(probe->fileBytes));
    }
    // Numbered from 1, so the first change is texture.change.1; the changes keep the order of the
    // report.
    for (size_t i = 0; i < changes.size(); ++i) std::printf("texture.change.%zu: %s\n", i + 1, changes[i].c_str());
    if (report && report->warningCount) {
        std::printf("file.warnings: %u\nfile.warning: %s\n", report->warningCount, report->firstWarning);
    }
}

// info FILE, or convert FILE -o OUT.
int RunOne(const Options& o) {
    // CheckCombination has made sure that there is exactly one input on this path.
    const std::string& name = o.inputs[0];
    Input input;
    HRESULT hr = OpenInput(name, &input);
    // Nothing is known beyond the code yet, so the reason is left empty. The input is opened
    // before the output name is looked at: with both wrong, the status is 3 and not 2.
    if (FAILED(hr)) return Fail(EXIT_INPUT, name, "", hr);

    if (o.command == "info") {
        ImageProbe probe;
        LoadReport probeReport;
        // A failed probe ends the run only with --header. Otherwise the load below decides, and if
        // it succeeds the header lines are simply left out.
        const HRESULT probed = ProbeInput(input, &probe, &probeReport);
        // Leaves before a device exists, which is what keeps --header from decoding pixels or
        // making a texture.
        if (o.headerOnly) {
            if (FAILED(probed)) return Fail(EXIT_INPUT, name, ReasonOf(probeReport, probed), probed);
            PrintInfo(nullptr, &probe, nullptr, o.json);
            return EXIT_OK;
        }
        ComRef<IDirect3DDevice8> device;
        hr = CreateSoftwareDevice(ToolProfile(o), 1, 1, device.Out());
        if (FAILED(hr)) return Fail(EXIT_INPUT, "", "cannot create the device", hr);
        LoadedTexture loaded;
        hr = LoadTexture(device.get(), input, o, &loaded);
        // The texture is consulted although the load failed, because LoadReason draws its words
        // from it.
        if (FAILED(hr)) return Fail(EXIT_INPUT, name, LoadReason(loaded, name, hr), hr);
        PrintWarnings(o, name, loaded.report);
        PrintInfo(&loaded, SUCCEEDED(probed) ? &probe : nullptr, &loaded.report, o.json);
        return EXIT_OK;
    }

    // Neither test passes when the extension is unknown, and this is caught before any pixel is
    // decoded. Below this point an output that is not PNG is DDS.
    if (!OutputIsPng(o.output, o) && !OutputIsDds(o.output, o)) {
        return Usage("the output must end in .png or .dds (or be - with --to)");
    }
    // An output that may not be written fails before the input is loaded, as in a batch.
    if (!IsStandardStream(o.output)) {
        // outDir is empty on this path, so MayReplace gives true and an existing regular file
        // passes; a folder, pipe or device is still refused. CheckOutput creates nothing, so a
        // load that fails afterwards leaves no trace beside the target.
        const Outcome refused = CheckOutput(o.output, MayReplace(o));
        // The printed line already starts with the output's name, so it is taken out of the
        // message: "cannot write out.png: a folder" becomes "cannot write: a folder".
        if (refused.Failed()) return Fail(EXIT_OUTPUT, o.output, WithoutPath(refused.message, o.output), refused.hr);
    }
    // Warnings are printed once the output is written: a run that fails prints one line.
    if (OutputIsPng(o.output, o)) {
        // Without texture or device options the pixels come straight from the file.
        bool used = false;
        LoadReport report;
        // used tells whether this route took the job. When it is false the result is ignored and
        // the code goes on to the device below; when it is true the run ends here, for better or
        // worse.
        const Outcome direct = WritePngWithoutDevice(input, o.output, o, &used, &report);
        if (used) {
            if (direct.Failed()) {
                // This one call both reads and writes, so the outcome itself has to say which side
                // failed: the input gives status 3, the output status 4, each with its own file
                // name.
                if (direct.readFailed) return Fail(EXIT_INPUT, name, direct.message, direct.hr);
                return Fail(EXIT_OUTPUT, o.output, WithoutPath(direct.message, o.output), direct.hr);
            }
            PrintWarnings(o, name, report);
            return EXIT_OK;
        }
    }

    ComRef<IDirect3DDevice8> device;
    hr = CreateSoftwareDevice(ToolProfile(o), 1, 1, device.Out());
    if (FAILED(hr)) return Fail(EXIT_INPUT, "", "cannot create the device", hr);
    LoadedTexture loaded;
    hr = LoadTexture(device.get(), input, o, &loaded);
    if (FAILED(hr)) return Fail(EXIT_INPUT, name, LoadReason(loaded, name, hr), hr);
    if (OutputIsPng(o.output, o)) {
        // How many levels, faces and slices there are is known only after the load, so a plane
        // that does not exist is found here, yet it still counts as a usage error. A DDS output
        // holds them all and needs no such check.
        const std::string wrong = CheckPlane(loaded, o);
        if (!wrong.empty()) return Fail(EXIT_USAGE, name, wrong, D3DERR_INVALIDCALL);
    }
    const Outcome outcome = WriteTexture(device.get(), loaded, o.output, o);
    if (outcome.Failed()) return Fail(EXIT_OUTPUT, o.output, WithoutPath(outcome.message, o.output), outcome.hr);
    PrintWarnings(o, name, loaded.report);
    return EXIT_OK;
}

// The decoders that produce each format, as the Formats section of the README lists them.
struct Producers {
    // Kept by hand and not asked of the decoders: a decoder that starts to produce another format
    // needs an edit here. A format without an entry is shown with "-" as its source.
    uint32_t format;
    const char* decoders;
};
const Producers PRODUCERS[] = {
    {D3DFMT_R8G8B8, "BMP DIB TGA"},
    {D3DFMT_A8R8G8B8, "BMP DIB DDS PNG TGA"},
    {D3DFMT_X8R8G8B8, "BMP DIB PPM DDS JPEG PNG"},
    {D3DFMT_R5G6B5, "BMP DIB DDS"},
    {D3DFMT_X1R5G5B5, "BMP DIB DDS TGA"},
    {D3DFMT_P8, "BMP DIB PNG TGA"},
    {D3DFMT_A1R5G5B5, "BMP DIB DDS TGA"},
    {D3DFMT_A4R4G4B4, "BMP DIB DDS"},
    {D3DFMT_A8R3G3B2, "BMP DIB"},
    {D3DFMT_L8, "JPEG PNG TGA"},
    {D3DFMT_A8L8, "BMP DIB PNG"},
    {D3DFMT_DXT1, "DDS"},
    {D3DFMT_DXT2, "DDS"},
    {D3DFMT_DXT3, "DDS"},
    {D3DFMT_DXT4, "DDS"},
    {D3DFMT_DXT5, "DDS"},
};

// texload formats: every table format, what reads it and what the tool can write of it.
int RunFormats() {
    ComRef<IDirect3DDevice8> device;
    // Options left at their defaults describe a device without restrictions, so that each table
    // format can be tried on it.
    Options everything;
    const HRESULT hr = CreateSoftwareDevice(ToolProfile(everything), 1, 1, device.Out());
    if (FAILED(hr)) return Fail(EXIT_INPUT, "", "cannot create the device", hr);
    std::printf("%-10s  %-24s  %-7s  %s\n", "format", "read from", "texture", "write");
    for (const FormatDescription& d : FORMATS) {
        const char* read = "-";
        for (const Producers& p : PRODUCERS) {
            if (p.format == d.format) read = p.decoders;
        }
        // PNG output converts the level to 8-bit RGBA: try it on a small texture.
        bool png = false;
        ComRef<IDirect3DTexture8> source, rgba;
        ComRef<IDirect3DSurface8> from, to;
        // The chain stops at the first call that fails, so no later call uses a texture or surface
        // that was not made, and png stays false. A size of 4 x 4 is one whole block of the DXT
        // formats. The answer comes from a real conversion, so it follows what the library can do
        // without a second table.
        if (SUCCEEDED(device->CreateTexture(4, 4, 1, 0, D3DFORMAT(d.format), D3DPOOL_SYSTEMMEM, source.Out())) &&
            SUCCEEDED(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, rgba.Out())) &&
            SUCCEEDED(source->GetSurfaceLevel(0, from.Out())) && SUCCEEDED(rgba->GetSurfaceLevel(0, to.Out()))) {
            png = SUCCEEDED(LoadSurfaceFromSurface(to.get(), nullptr, nullptr, from.get(), nullptr, nullptr, FILTER_NONE, 0));
        }
        // Asks about the classic header, the default of --dds-header; what dx10 could hold in
        // addition is not shown.
        const bool dds = DdsCanHold(d.format, DDS_HEADER_CLASSIC);
        std::string write = png ? "PNG" : "";
        // The space goes in only after "PNG", giving "PNG DDS", "DDS" or, with neither, the "-"
        // printed below.
        if (dds) write += write.empty() ? "DDS" : " DDS";
        std::printf("%-10s  %-24s  %-7s  %s\n", d.name, read, "yes", write.empty() ? "-" : write.c_str());
    }
    return EXIT_OK;
}

int Run(const Options& o) {
    // formats and compare are taken out first, and without an output directory info and a single
    // convert go to RunOne. What remains is a convert with --out-dir, because CheckCombination
    // refuses that option for info.
    if (o.command == "formats") return RunFormats();
    if (o.command == "compare") return RunCompare(o);
    if (o.outDir.empty()) return RunOne(o);
    std::vector<BatchJob> jobs;
    // The whole batch is planned before any file is converted, so a plan that fails ends the run
    // with no output written. The failure brings its own status, since it may concern the command
    // line, an input or an output.
    const PlanFailure planned = PlanBatch(o, &jobs);
    if (planned.Failed()) return Fail(planned.status, planned.file, planned.message, planned.hr);
    return RunBatch(o, jobs);
}

// Memory that runs out outside the library's own reporting (the arguments, the options, the
// tool's lists) ends the tool as a load that runs out of memory does: one line and status 3.
// The line is written without allocating.
[[noreturn]] void OutOfMemoryExit() noexcept {
    // A static array with its text fixed at build time, so nothing has to be formatted when no
    // memory is left.
    static const char LINE[] = "texload: out of memory (E_OUTOFMEMORY 0x8007000E)\n";
    // The system call is used directly because stdio might want memory for a buffer. The size is
    // reduced by one to leave out the terminating zero.
    const ssize_t written = write(STDERR_FILENO, LINE, sizeof LINE - 1);
    (void)written;  // with stderr gone too, the status is all there is to say
    // Ends the process at once: no exit handlers, no destructors and no flushing of stdio, any of
    // which could ask for memory again. The number is the status the usage text gives for an input
    // that could not be loaded.
    _exit(3);
}

// An exception escaping a noexcept function or main, or one that could not even be allocated
// (the runtime then terminates without one): out of memory is said as such; anything else
// still aborts, as an internal fault should.
[[noreturn]] void Terminate() noexcept {
    // The exception is thrown again only to learn its type, as an exception_ptr cannot be asked
    // directly. Any other type falls out of the empty handler to abort, because a terminate
    // handler must not return.
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            OutOfMemoryExit();
        } catch (...) {
        }
        std::abort();
    }
    OutOfMemoryExit();
}

// Owns the options for the whole run; Run and what it calls see them as const, so nothing changes
// them after parsing. Help and version go to stdout with status 0, while a usage error goes to
// stderr.
int Main(int argc, char** argv) {
    Options options;
    const Parsed parsed = ParseArguments(argc, argv, &options);
    if (parsed.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (parsed.version) {
        std::printf("texload %s\n", TEXLOAD_VERSION);
        return 0;
    }
    if (!parsed.error.empty()) return Usage(parsed.error);
    return Run(options);
}

}  // namespace
}  // namespace texload::tool

int main(int argc, char** argv) {
    // Installed before anything else runs, so that it also covers exceptions that end in a
    // noexcept function or on a worker thread and so never reach the handler below.
    std::set_terminate(texload::tool::Terminate);
    try {
        return texload::tool::Main(argc, argv);
    } catch (const std::bad_alloc&) {
        // Catching here makes sure the stack is unwound first, so an OutputFile that was open on
        // the way has removed its temporary file before the process ends. Other exceptions are not
        // caught and go to Terminate.
        texload::tool::OutOfMemoryExit();
    }
}
