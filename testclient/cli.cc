/*
 * Runs one test-client subcommand (build, send, codes, quillon-url or save) from its argument list
 * and returns an exit code. RunTestClientCommand checks the verb and its operand; ParseOptions
 * loads any settings record into a TestForm and then applies each name/value pair over it,
 * refusing options the verb does not use. A Command then does the work: the core works in GBK, so
 * Out converts every result to UTF-8 before it reaches the CliWriter.
 */
#include "testclient/cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "testclient/form.h"
#include "testclient/quillon_url.h"
#include "testclient/request_builder.h"
#include "testclient/return_codes.h"
#include "testclient/sender.h"
#include "testclient/settings.h"

namespace tw {

namespace {

// Scripts can tell a refused command line or request (2) apart from a send or save that ran and
// failed (1).
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;

constexpr char kUsage[] =
    "usage: tarnwick-testclient                      (opens the dialog; needs a display)\n"
    "       tarnwick-testclient build [SAMPLE]\n"
    "       tarnwick-testclient send [--host H] [--port P] [SAMPLE]\n"
    "       tarnwick-testclient send [--host H] [--port P] [--api 0|1|2] --data JSON|--body-file FILE\n"
    "       tarnwick-testclient codes\n"
    "       tarnwick-testclient quillon-url getno|query [--host H] [--code gbk|utf8] [--key K] [--icid N]\n"
    "                                       --data KIND|NUMBER\n"
    "       tarnwick-testclient save FILE [--host H] [--port P] [--api 0|1|2] [--code gbk|utf8] [--key K]\n"
    "                                       [--icid N]\n"
    "SAMPLE: --api 0|1|2 --key K --icid N --request NAME --kind K --des D --idno N --name N\n"
    "        --front FILE --back FILE\n"
    "--settings FILE (a saved record) is read first; the options given override it. An option a\n"
    "subcommand does not use is refused.\n";

// The form every subcommand works from, plus where send's JSON comes from: the file named by
// bodyFile, or form.jsonData when data is set.
struct Options {
  TestForm form;
  std::optional<std::string> bodyFile;  // file system path
  bool data = false;                    // --data gave the JSON data text
};

// The options each subcommand uses; any other is refused, so no option is taken and then ignored.
// The sample's options build the request that send posts unless --body-file or --data gives the
// JSON itself.
constexpr const char* kSampleOptions[] = {"--api",  "--key",  "--icid", "--request", "--kind",
                                          "--des",  "--idno", "--name", "--front",   "--back"};
constexpr const char* kSendOptions[] = {"--host", "--port", "--body-file", "--data"};
constexpr const char* kQuillonOptions[] = {"--host", "--code", "--key", "--icid", "--data"};
constexpr const char* kSaveOptions[] = {"--host", "--port", "--api", "--code", "--key", "--icid"};

// Exact, case-sensitive match by linear scan of a fixed list.
template <size_t N>
bool Listed(const char* const (&list)[N], const std::string& name) {
  for (const char* item : list) {
    if (name == item) {
      return true;
    }
  }
  return false;
}

// An option no subcommand knows passes the UsedBy check and reaches the "unknown option" branch,
// so a misspelt name gets its own message.
bool IsKnownOption(const std::string& name) {
  return name == "--settings" || Listed(kSampleOptions, name) || Listed(kSendOptions, name) ||
         Listed(kQuillonOptions, name) || Listed(kSaveOptions, name);
}

// UsedBy: true when the subcommand `verb` uses the option `name` (--settings: every one that takes
// options).
bool UsedBy(const std::string& verb, const std::string& name) {
  if (name == "--settings") {
    return true;
  }
  if (verb == "build") {
    return Listed(kSampleOptions, name);
  }
  if (verb == "send") {
    return Listed(kSampleOptions, name) || Listed(kSendOptions, name);
  }
  if (verb == "quillon-url") {
    return Listed(kQuillonOptions, name);
  }
  // Only save reaches here: codes never parses options, and RunTestClientCommand turns away any
  // other verb.
  return Listed(kSaveOptions, name);
}

// The whole text must be one decimal number, so "12x" fails at *end. The range check matters where
// long is wider than int: "99999999999" fails with a 64-bit long. On failure *out is left
// unchanged.
bool ParseInt(const std::string& text, int* out) {
  if (text.empty()) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) {
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

// Reads in binary so the JSON bytes arrive unaltered. An empty file succeeds with an empty string;
// only a failed open or a read error gives false.
bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Reads the options of the subcommand `verb` from args[first..]; false with the reason in *error.
bool ParseOptions(const std::string& verb, const std::vector<std::string>& args, size_t first,
                  Options* options, std::string* error) {
  // The settings record comes first, whatever its place among the options.
  for (size_t i = first; i + 1 < args.size(); ++i) {
    // The loop stops one short, so a trailing --settings with no value is skipped here and
    // reported by the pair loop below. Several --settings load in order, and later records
    // override earlier ones.
    if (args[i] == "--settings") {
      LoadSettingsFile(args[i + 1], options->form);
    }
  }
  TestForm& f = options->form;
  // What the record and the defaults gave is not typed: only the options' texts meet the limits.
  const TestForm given = f;
  // Arguments are read strictly in pairs. A value that begins with "--" is still a value, so
  // "--key --host" sets the key to "--host".
  for (size_t i = first; i < args.size(); i += 2) {
    const std::string& name = args[i];
    if (i + 1 >= args.size()) {
      *error = "option " + name + " needs a value";
      return false;
    }
    const std::string& value = args[i + 1];
    const std::string gbk = Utf8ToGbkString(value);
    bool ok = true;
    // A known option is refused for the wrong verb before its value is checked.
    if (IsKnownOption(name) && !UsedBy(verb, name)) {
      *error = verb + " does not use " + name;
      return false;
    }
    if (name == "--settings") {
      // loaded above
    } else if (name == "--host") {
      f.host = gbk;
    } else if (name == "--port") {
      ok = ParseInt(value, &f.port);
    } else if (name == "--api") {
      ok = value == "0" || value == "1" || value == "2";
      // Maps "0".."2" to 0..2; on a bad value apiType keeps what it had.
      f.apiType = ok ? value[0] - '0' : f.apiType;
    } else if (name == "--code") {
      ok = value == "gbk" || value == "utf8";
      // Any bad value leaves pageCode at kPageGbk, but the !ok check below returns an error
      // anyway.
      f.pageCode = value == "utf8" ? kPageUtf8 : kPageGbk;
    } else if (name == "--key") {
      f.key = gbk;
    } else if (name == "--icid") {
      ok = ParseInt(value, &f.clientId);
    } else if (name == "--request") {
      f.requestName = gbk;
    } else if (name == "--kind") {
      f.kind = gbk;
    } else if (name == "--des") {
      f.destination = gbk;
    } else if (name == "--idno") {
      f.idCardNo = gbk;
    } else if (name == "--name") {
      f.name = gbk;
    } else if (name == "--front") {
      f.frontPath = gbk;
    } else if (name == "--back") {
      f.backPath = gbk;
    } else if (name == "--body-file") {
      options->bodyFile = value;
    } else if (name == "--data") {
      f.jsonData = gbk;
      options->data = true;
    } else {
      *error = "unknown option " + name;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  ApplyLimits(f, given);
  // Checked after ApplyLimits, so the limits still apply to the host and port given alongside the
  // JSON.
  if (verb == "send" && (options->data || options->bodyFile)) {
    // The JSON is posted as given, as the dialog posts its edited text: it carries its own icID,
    // TimeStamp and MD5 (a sample of build has them), and nothing of the sample is built.
    if (options->data && options->bodyFile) {
      *error = "send takes --data or --body-file, not both";
      return false;
    }
    for (size_t i = first; i < args.size(); i += 2) {
      // --api stays allowed because it picks the shape the JSON is sent in. Every other sample
      // option is rejected here, even though UsedBy allows it for send.
      if (Listed(kSampleOptions, args[i]) && args[i] != "--api") {
        *error = std::string("send does not use ") + args[i] + " with " + (options->data ? "--data" : "--body-file") +
                 ": the JSON is sent as given, with its own signature";
        return false;
      }
    }
  }
  return true;
}

class Command {
 public:
  explicit Command(const CliWriter& write) : write_(write) {}

  // Every result goes through here as GBK and leaves as UTF-8 on standard output.
  void Out(const std::string& gbk) { write_(GbkToUtf8String(gbk), false); }
  int Refuse(const Refusal& refusal) {
    Out(refusal.message + "\r\n");
    return kExitRefused;
  }
  // Usage text is already UTF-8 and goes to standard error unconverted.
  int Usage(const std::string& why) {
    write_("tarnwick-testclient: " + why + "\n" + kUsage, true);
    return kExitRefused;
  }

  int Build(const Options& o) {
    BuiltRequest built;
    Refusal refusal;
    if (!BuildSampleRequest(o.form, TestClientTime(), &built, &refusal)) {
      return Refuse(refusal);
    }
    Out("MD5: " + built.md5 + "\r\n" + built.body);
    return kExitDone;
  }

  // Takes Options by value because it overwrites o.form.jsonData. sample stays null for --data and
  // --body-file, so PrepareSend then sees only the JSON.
  int Send(Options o) {
    BuiltRequest built;
    const BuiltRequest* sample = nullptr;
    if (o.bodyFile) {
      if (!ReadFile(*o.bodyFile, &o.form.jsonData)) {
        return Usage("cannot read " + *o.bodyFile);
      }
    } else if (o.data) {
      // --data holds the JSON data text already, as the dialog's edit does.
    } else {
      Refusal refusal;
      if (!BuildSampleRequest(o.form, TestClientTime(), &built, &refusal)) {
        return Refuse(refusal);
      }
      o.form.jsonData = built.readable;
      sample = &built;
    }
    SendJob job;
    Refusal refusal;
    if (!PrepareSend(o.form, sample, &job, &refusal)) {
      return Refuse(refusal);
    }
    const CReturnCodeArray codes = CReturnCodeArray::Default();
    // Only the last report decides the exit code. If no report arrives, last stays kSendDone and
    // the exit code is 0.
    int last = kSendDone;
    // Reports arrive on this thread; each piece is printed as it comes.
    SenderThread(job, [&](const SendReport& report) {
      std::string piece;
      AppendReport(report, codes, &piece);
      Out(piece);
      last = report.code;
    });
    Out("\r\n");
    return last == kSendDone ? kExitDone : kExitFailed;
  }

  int Codes() {
    std::string text;
    const CReturnCodeArray codes = CReturnCodeArray::Default();
    for (const ReturnCodeRecord& r : codes.records()) {
      text += std::to_string(r.code) + "\t" + r.text + "\r\n";
    }
    Out(text);
    return kExitDone;
  }

  int QuillonUrl(const std::string& which, const Options& o) {
    std::string text;
    Refusal refusal;
    // Only the getno URL uses the current time.
    bool ok = which == "getno" ? BuildGetNoUrl(o.form, TestClientTime(), &text, &refusal)
                               : BuildQueryUrl(o.form, &text, &refusal);
    if (!ok) {
      return Refuse(refusal);
    }
    Out(text);
    return kExitDone;
  }

  int Save(const std::string& path, const Options& o) {
    if (!SaveSettingsFile(path, o.form)) {
      // This error goes to standard error with the UTF-8 path unconverted. The success line
      // converts the path to GBK because Out converts it back.
      write_("tarnwick-testclient: cannot write " + path + "\n", true);
      return kExitFailed;
    }
    Out("配置已保存:" + Utf8ToGbkString(path) + "\r\n");
    return kExitDone;
  }

 private:
  // A reference, so the writer must outlive the Command; here both live only for one
  // RunTestClientCommand call.
  const CliWriter& write_;
};

}  // namespace

int RunTestClientCommand(const std::vector<std::string>& args, const CliWriter& write) {
  Command command(write);
  if (args.empty()) {
    return command.Usage("no command");
  }
  const std::string& verb = args[0];
  size_t first = 1;
  std::string operand;
  if (verb == "codes") {
    // Any extra argument is refused, --settings included.
    if (args.size() != 1) {
      return command.Usage("codes takes no options");
    }
    return command.Codes();
  }
  if (verb == "quillon-url" || verb == "save") {
    if (args.size() < 2) {
      return command.Usage(verb + " needs " + (verb == "save" ? "a file" : "getno or query"));
    }
    // For these verbs args[1] is the operand, so options start at index 2.
    operand = args[1];
    first = 2;
    if (verb == "quillon-url" && operand != "getno" && operand != "query") {
      return command.Usage("quillon-url needs getno or query");
    }
  } else if (verb != "build" && verb != "send") {
    return command.Usage("unknown command " + verb);
  }
  Options options;
  std::string error;
  if (!ParseOptions(verb, args, first, &options, &error)) {
    return command.Usage(error);
  }
  if (verb == "build") {
    return command.Build(options);
  }
  if (verb == "send") {
    return command.Send(std::move(options));
  }
  if (verb == "quillon-url") {
    return command.QuillonUrl(operand, options);
  }
  // Only save can reach this line.
  return command.Save(operand, options);
}

}  // namespace tw
