#pragma once
// The command line of the test client: each button of the dialog as a subcommand.
//
//   build [SAMPLE]                    "MD5: <signature>" CR LF and the body as it would be posted
//   send [--host] [--port] [SAMPLE]   builds the sample and sends it; prints the message-output
//                                     transcript
//   send [--host] [--port] [--api] --data JSON | --body-file FILE
//                                     sends that JSON as the dialog sends its edited text: trimmed,
//                                     in the API type's shape, with the signature it carries
//   codes                             the return-code table, "code<TAB>text" per line
//   quillon-url getno|query [--host] [--code] [--key] [--icid] --data TEXT
//                                     the signed sibling URL with its note
//   save FILE [--host] [--port] [--api] [--code] [--key] [--icid]
//                                     writes the 144-byte settings record of the values
// SAMPLE: --api 0|1|2, --key, --icid, --request, --kind, --des, --idno, --name, --front, --back.
// --settings FILE is loaded first by every subcommand with options. An option the subcommand does
// not use (or a sample option beside --data or --body-file) is refused, never ignored.
//
// Arguments are UTF-8 and so is every output (CR LF line breaks); the core works in GBK.
// Exit codes: 0 done; 1 a send that ended with a negative code or code 21, or a file that could not
// be written; 2 a refusal before sending, or a command line that cannot be read.
#include <functional>
#include <string>
#include <vector>

namespace tw {

// Receives output as it is produced: `error` false for standard output, true for standard error.
using CliWriter = std::function<void(const std::string& utf8, bool error)>;

// RunTestClientCommand: runs the subcommand in args (args[0] is the subcommand, not the program).
// Returns the exit code.
int RunTestClientCommand(const std::vector<std::string>& args, const CliWriter& write);

}  // namespace tw
