// The command line (cli.h): Parse over a table of command lines, each
// option in its forms, the --threads bounds, "--" and "-", --at, --stress
// and its options as the search reads them (common/stress/stress.h), and
// every usage error with its words; the usage line and help's option lines
// from the option table.
// Needs: nothing. Time and memory: small.
#include "common/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/generate/shapes.h"
#include "common/stress/stress.h"

namespace common {
namespace {

// The names and bounds of program's search (its own are in its stress.cpp;
// these are the test's, for the words of the refusals).
Oracle SearchOf(Program program) {
  // Value-initialising sets every member the lines below leave alone to zero or to its own
  // default, so the search never reads an indeterminate bound.
  Oracle o{};
  // Any value other than kTulm gets quellar's settings. ParseEveryLine passes just kQuellar or
  // kTulm here, never a row's kBoth.
  const bool tulm = program == kTulm;
  o.prog = tulm ? "tulm" : "quellar";
  // The folder the search reports when a line has no --case: "--stress -- prog" is expected to end
  // in case=tulm-case for one program and case=quellar-case for the other.
  o.folder = tulm ? "tulm-case" : "quellar-case";
  o.rules = tulm ? kTulm : kQuellar;
  // The upper bound of --nodes, and a part of the refusal's words. With 2000, "--nodes=1..2001"
  // must be refused with "within 1..2000", while quellar's 100000 lets "--nodes=100000" through as
  // 100000..100000. Change a bound here and the rows that quote it must change too.
  o.mostNodes = tulm ? 2000 : 100000;
  return o;
}

// Puts a comma before each word once some text is there: {"prog", "-x", "a"} gives "prog,-x,a",
// and an empty list gives "". The words are not quoted or escaped, so a row whose own words hold
// commas would read the same as one with more words.
std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : ",") + w;
  return s;
}

// What the search makes of a --stress line that Parse took: the usage
// error, or every value it will search with.
std::string StressSummary(Program program, const Args& a) {
  StressArgs sa;
  // An empty string means that the search took every value and sa is filled. Otherwise the string
  // is the refusal, and sa is not looked at. The "usage: " put before it is what Summary tests
  // for, and makes these errors read like those of Parse.
  const std::string why = StressArgsOf(SearchOf(program), a, sa);
  if (!why.empty()) return "usage: " + why;
  // Two %g values take at most 13 characters each, so the text needs no more than 44 bytes with
  // its terminator.
  char seconds[64];
  // %g keeps the expected strings short: 10 prints as "10" and 0.5 as "0.5", where std::to_string
  // would give "10.000000" and "0.500000".
  std::snprintf(seconds, sizeof seconds, "seconds=%g timeout=%g", sa.seconds, sa.timeout);
  // Runs are printed even when the line limits the search by time: with --seconds=2.5 the table
  // expects runs=1099511627776, one less than a --runs value it expects to be refused. Nodes are
  // always shown as a range, so "--nodes=7" reads 7..7.
  std::string s = "stress runs=" + std::to_string(sa.runs) + " " + seconds +
                  " seed=" + std::to_string(sa.seed) + " nodes=" + std::to_string(sa.low) + ".." +
                  std::to_string(sa.high);
  // A flag tells whether --param was given, since no number could: negative values count, and
  // "--param=-3" must give param=-3..-3.
  if (sa.param) s += " param=" + std::to_string(sa.paramLow) + ".." + std::to_string(sa.paramHigh);
  // Compares the number of shapes, not their names, so a --shapes list of kShapeCount names would
  // print "all" as well. The cast keeps the comparison between signed numbers.
  s += " shapes=" +
       (static_cast<int>(sa.shapes.size()) == kShapeCount ? std::string("all") : Joined(sa.shapes));
  // Zero means that no --memory was given. It cannot hide a real value, because "--memory=0" is a
  // usage error.
  if (sa.memory > 0) s += " memory=" + std::to_string(sa.memory);
  if (sa.quirks) s += " quirks";
  if (sa.tokens) s += " tokens";
  // The search's own copy of the thread count. A line with -T3 therefore shows threads=3 twice,
  // once from Summary for what Parse read and once here for what reached the search.
  if (sa.threads > 0) s += " threads=" + std::to_string(sa.threads);
  // The folder is printed as the search holds it, not as it was typed: "--case=here//" must come
  // out as "here", yet "--case=/" stays "/". The command comes last, with the words after "--"
  // untouched, even one like --help.
  return s + " case=" + sa.folder + " command=" + Joined(sa.command);
}

// What Parse made of a command line, in one line: the usage error, or the
// fields that differ from the defaults.
std::string Summary(Program program, const std::vector<std::string>& words) {
  // Parse takes an argv as main does, so the program's name goes first and the row's words follow
  // from index 1. The words are copied because argv holds pointers to writable characters and the
  // table is const.
  std::vector<std::string> copies = {program == kTulm ? "tulm" : "quellar"};
  copies.insert(copies.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of copies, so copies must have its final size before
  // this loop and must not grow after it; a reallocation would leave argv dangling. An empty word
  // is fine: &w[0] then points at its terminator.
  for (std::string& w : copies) argv.push_back(&w[0]);
  // argv[argc] is null, as in main. The count given to Parse comes from copies and so leaves this
  // entry out.
  argv.push_back(nullptr);
  // "IN" and "OUT" are the default file names, chosen so that Summary can tell a default from a
  // name on the line. With --generate, Parse replaces both, which is why those rows expect "in=
  // out=-".
  const Args a = Parse(static_cast<int>(copies.size()), argv.data(), "IN", "OUT", program);
  // A usage error is reported alone. Whatever Parse had stored before it stopped is not part of
  // the result, so "a b c" expects no in= or out=.
  if (a.what == Args::kUsage) return "usage: " + a.why;
  // Help and version lines go on through the fields below, since names given with them are still
  // kept: "a b --help --version" gives "help in=a out=b".
  std::string s = a.what == Args::kHelp ? "help" : a.what == Args::kVersion ? "version" : "run";
  if (a.in != "IN") s += " in=" + a.in;
  if (a.out != "OUT") s += " out=" + a.out;
  // Zero is the value without -T; "-T0" is refused, so the two cannot be confused.
  if (a.threads != 0) s += " threads=" + std::to_string(a.threads);
  // Just one of the two words can appear, as both options set the same field: "-q --progress"
  // expects progress alone.
  if (a.show != Show::kAuto) s += a.show == Show::kNever ? " quiet" : " progress";
  // A stress line ends here. The fields below are either refused by Parse together with --stress,
  // such as --sync and --check, or are printed by StressSummary from the search's converted
  // values, such as the seed and the nodes.
  if (a.stress) {
    const std::string search = StressSummary(program, a);
    // If the search refused a value, the "run ..." text built so far is dropped, so that the row
    // holds just the error, in the same form as an error from Parse. The 6 is the length of
    // "usage:".
    return search.compare(0, 6, "usage:") == 0 ? search : s + " " + search;
  }
  // From here on the order is that of these lines, not of the command line: "--check f a" gives
  // "run in=a check=f". An expected string must list its fields in this order.
  if (a.sync) s += " sync";
  if (a.noTable) s += " no-table";
  if (!a.piece.empty()) s += " piece=" + a.piece;
  if (!a.dot.empty()) s += " dot=" + a.dot;
  if (!a.check.empty()) s += " check=" + a.check;
  if (a.tokens) s += " tokens";
  // Nodes count from 1, so 0 means no --at. Both numbers are printed from their parsed form, which
  // lets the row with 2147483647 show that the largest accepted value survives.
  if (a.atNode > 0) s += " at=" + std::to_string(a.atNode) + "," + std::to_string(a.atSize);
  // Shape, nodes, param and seed are strings in Args and are printed as given. On a --generate
  // line this test therefore shows that Parse passes them on, not that they are valid numbers.
  if (!a.generate.empty()) s += " generate=" + a.generate;
  if (!a.nodes.empty()) s += " nodes=" + a.nodes;
  if (!a.param.empty()) s += " param=" + a.param;
  if (!a.seed.empty()) s += " seed=" + a.seed;
  if (a.ordered) s += " ordered";
  if (a.quirks) s += " quirks";
  return s;
}

// One row of the table: the programs it holds for, the words after the program's name, and the
// exact text Summary must return.
struct ArgvCase {
  // Used as a set of bits: kBoth runs the row once for each program, kTulm or kQuellar for that
  // one alone.
  Program program;
  std::vector<std::string> words;
  const char* want;
};

// A kBoth row must expect the same text from both programs. That is why stress rows which show the
// default case folder or quote the --nodes bounds come per program, while the kBoth stress row
// that runs names its own --case. Rows share no state, so a new one can go anywhere.
const ArgvCase kArgvCases[] = {
    {kBoth, {}, "run"},
    {kBoth, {"a"}, "run in=a"},
    {kBoth, {"a", "b"}, "run in=a out=b"},
    {kBoth, {"-", "-"}, "run in=- out=-"},
    {kBoth, {"-h"}, "help"},
    {kBoth, {"--help"}, "help"},
    {kBoth, {"a", "b", "--help", "--version"}, "help in=a out=b"},
    {kBoth, {"--version"}, "version"},
    {kBoth, {"-q"}, "run quiet"},
    {kBoth, {"--quiet"}, "run quiet"},
    {kBoth, {"--progress"}, "run progress"},
    {kBoth, {"-q", "--progress"}, "run progress"},
    {kBoth, {"--sync"}, "run sync"},
    // --threads in every form, and its bounds.
    {kBoth, {"-T4"}, "run threads=4"},
    {kBoth, {"-T", "4"}, "run threads=4"},
    {kBoth, {"--threads=4"}, "run threads=4"},
    {kBoth, {"--threads", "4", "a"}, "run in=a threads=4"},
    {kBoth, {"-T1"}, "run threads=1"},
    {kBoth, {"-T1024"}, "run threads=1024"},
    {kBoth, {"-T", "2", "-T", "3"}, "run threads=3"},
    {kBoth, {"-T0"}, "usage: option --threads needs a number from 1 to 1024"},
    {kBoth, {"-T1025"}, "usage: option --threads needs a number from 1 to 1024"},
    {kBoth, {"-T-2"}, "usage: option --threads needs a number from 1 to 1024"},
    {kBoth, {"-T4x"}, "usage: option --threads needs a number from 1 to 1024"},
    {kBoth, {"-T99999999999999999999"}, "usage: option --threads needs a number from 1 to 1024"},
    {kBoth, {"--threads="}, "usage: option --threads needs a number from 1 to 1024"},
    {kBoth, {"-T"}, "usage: option --threads needs a number from 1 to 1024"},
    {kBoth, {"--threads"}, "usage: option --threads needs a number from 1 to 1024"},
    {kBoth, {"-T", "--sync"}, "usage: option --threads needs a number from 1 to 1024"},
    // Files, each in its forms.
    {kBoth, {"--check=f"}, "run check=f"},
    {kBoth, {"--check", "f", "a"}, "run in=a check=f"},
    {kBoth, {"--check=-"}, "run check=-"},
    {kBoth, {"--check=f", "--tokens"}, "run check=f tokens"},
    {kBoth, {"--check="}, "usage: option --check needs a FILE"},
    {kBoth, {"--check"}, "usage: option --check needs a FILE"},
    {kTulm, {"--no-table"}, "run no-table"},
    {kTulm, {"--piece=p", "--dot=d"}, "run piece=p dot=d"},
    {kTulm, {"--piece", "p", "--dot", "d", "a"}, "run in=a piece=p dot=d"},
    {kTulm, {"--piece=-"}, "run piece=-"},
    {kTulm, {"--piece="}, "usage: option --piece needs a FILE"},
    {kTulm, {"--piece"}, "usage: option --piece needs a FILE"},
    {kTulm, {"--dot"}, "usage: option --dot needs a FILE"},
    // "--" ends the options; "-" is a name.
    {kBoth, {"--", "-x"}, "run in=-x"},
    {kBoth, {"--", "--", "-q"}, "run in=-- out=-q"},
    {kBoth, {"-q", "--", "-T4", "-"}, "run in=-T4 out=- quiet"},
    {kBoth, {"-", "--sync"}, "run in=- sync"},
    // Usage errors; the first one is told.
    {kBoth, {"-x"}, "usage: unknown option -x"},
    {kBoth, {"--bogus=1"}, "usage: unknown option --bogus=1"},
    {kBoth, {"--sync=1"}, "usage: unknown option --sync=1"},
    {kBoth, {"--help=1"}, "usage: unknown option --help=1"},
    {kBoth, {"-qq"}, "usage: unknown option -qq"},
    {kBoth, {"-hq"}, "usage: unknown option -hq"},
    {kBoth, {"--Threads=2"}, "usage: unknown option --Threads=2"},
    {kBoth, {"-h", "-x"}, "usage: unknown option -x"},
    {kBoth, {"-x", "-y"}, "usage: unknown option -x"},
    {kBoth, {"a", "b", "c"}, "usage: more than two file names"},
    {kBoth, {"a", "b", "c", "-x"}, "usage: more than two file names"},
    {kBoth, {"-x", "a", "b", "c"}, "usage: unknown option -x"},
    {kBoth, {"--check=f", "a", "b"}, "usage: --check writes no OUTPUT"},
    {kBoth, {"--check=-", "-"}, "usage: --check=- and INPUT - would both read standard input"},
    {kBoth, {"--tokens"}, "usage: --tokens goes with --check or --stress"},
    {kQuellar, {"--no-table"}, "usage: unknown option --no-table"},
    {kQuellar, {"--piece=p"}, "usage: unknown option --piece=p"},
    {kQuellar, {"--dot", "d"}, "usage: unknown option --dot"},
    // --generate and its options: the one name is the output, standard output by default.
    {kBoth, {"--generate=path"}, "run in= out=- generate=path"},
    {kBoth,
     {"--generate", "star", "f", "--nodes=5", "--param", "3", "--seed=9", "--ordered", "--quirks"},
     "run in= out=f generate=star nodes=5 param=3 seed=9 ordered quirks"},
    {kBoth, {"--generate"}, "usage: option --generate needs a SHAPE"},
    {kBoth, {"--generate=path", "--nodes"}, "usage: option --nodes needs a number"},
    {kBoth, {"--generate=path", "--seed="}, "usage: option --seed needs a number"},
    {kBoth, {"--generate=path", "a", "b"}, "usage: --generate writes one OUTPUT"},
    {kBoth,
     {"--generate=path", "--check=f"},
     "usage: --generate writes an input, and takes no --check, --tokens, --no-table, --piece or "
     "--dot"},
    {kBoth, {"--param=3"}, "usage: --param goes with --generate or --stress"},
    {kBoth, {"--quirks"}, "usage: --quirks goes with --generate or --stress"},
    {kBoth, {"--ordered"}, "usage: --ordered goes with --generate"},
    // --at: with --piece or --dot, two whole numbers from 1.
    {kTulm, {"--piece=p", "--at=3,4"}, "run piece=p at=3,4"},
    {kTulm, {"--dot", "d", "--at", "1,2147483647"}, "run dot=d at=1,2147483647"},
    {kTulm, {"--at=3,4"}, "usage: --at goes with --piece or --dot"},
    {kTulm, {"--at=3,4", "--check=f"}, "usage: --at goes with --piece or --dot"},
    {kTulm, {"--piece=p", "--at=3"}, "usage: option --at needs NODE,SIZE, two numbers from 1"},
    {kTulm, {"--piece=p", "--at=0,4"}, "usage: option --at needs NODE,SIZE, two numbers from 1"},
    {kTulm, {"--piece=p", "--at=3,x"}, "usage: option --at needs NODE,SIZE, two numbers from 1"},
    {kTulm, {"--piece=p", "--at=,"}, "usage: option --at needs NODE,SIZE, two numbers from 1"},
    {kTulm,
     {"--piece=p", "--at=1,2147483648"},
     "usage: option --at needs NODE,SIZE, two numbers from 1"},
    {kTulm, {"--piece=p", "--at"}, "usage: option --at needs NODE,SIZE, two numbers from 1"},
    {kQuellar, {"--at=1,1"}, "usage: unknown option --at=1,1"},
    // --stress: COMMAND after "--", options or not; the search's defaults.
    {kTulm,
     {"--stress", "--", "prog", "-x", "--help", "a"},
     "run stress runs=10000 seconds=0 timeout=10 seed=1 nodes=1..30 shapes=all "
     "case=tulm-case command=prog,-x,--help,a"},
    {kQuellar,
     {"--stress", "--", "prog"},
     "run stress runs=10000 seconds=0 timeout=10 seed=1 nodes=1..30 shapes=all "
     "case=quellar-case command=prog"},
    {kTulm,
     {"--stress", "--runs", "5", "--seed=18446744073709551615", "--nodes=3..9", "--param=2..4",
      "--shapes=path,star", "--quirks", "--timeout=0.5", "--memory", "64", "--tokens", "-T3",
      "--case=here//", "-q", "--", "p"},
     "run threads=3 quiet stress runs=5 seconds=0 timeout=0.5 seed=18446744073709551615 "
     "nodes=3..9 param=2..4 shapes=path,star memory=64 quirks tokens threads=3 case=here "
     "command=p"},
    {kBoth,
     {"--stress", "--seconds=2.5", "--nodes=7", "--param=-3", "--case=/", "--", "p"},
     "run stress runs=1099511627776 seconds=2.5 timeout=10 seed=1 nodes=7..7 param=-3..-3 "
     "shapes=all case=/ command=p"},
    {kBoth, {"--", "--stress"}, "run in=--stress"},
    // What Parse refuses with --stress, and without it.
    {kBoth, {"--stress"}, "usage: --stress needs -- COMMAND [ARG...]"},
    {kBoth, {"--stress", "--"}, "usage: --stress needs -- COMMAND [ARG...]"},
    {kBoth,
     {"--stress", "a", "--", "p"},
     "usage: --stress takes no INPUT or OUTPUT: COMMAND comes after --"},
    {kBoth,
     {"--stress", "--sync", "--", "p"},
     "usage: --stress takes no --generate, --check, --no-table, --piece, --dot, --sync or "
     "--ordered"},
    {kBoth,
     {"--stress", "--generate=path", "--", "p"},
     "usage: --stress takes no --generate, --check, --no-table, --piece, --dot, --sync or "
     "--ordered"},
    {kTulm,
     {"--stress", "--piece=p", "--", "p"},
     "usage: --stress takes no --generate, --check, --no-table, --piece, --dot, --sync or "
     "--ordered"},
    {kBoth,
     {"--stress", "--ordered", "--", "p"},
     "usage: --stress takes no --generate, --check, --no-table, --piece, --dot, --sync or "
     "--ordered"},
    {kBoth,
     {"--runs=5"},
     "usage: --runs, --seconds, --timeout, --memory, --shapes and --case go with --stress"},
    {kBoth,
     {"--case=c", "a"},
     "usage: --runs, --seconds, --timeout, --memory, --shapes and --case go with --stress"},
    {kBoth,
     {"--generate=path", "--timeout=3"},
     "usage: --runs, --seconds, --timeout, --memory, --shapes and --case go with --stress"},
    {kBoth, {"--stress", "--runs=", "--", "p"}, "usage: option --runs needs a value"},
    {kBoth,
     {"--stress", "--runs", "--", "p"},  // "--" is the value
     "usage: --stress takes no INPUT or OUTPUT: COMMAND comes after --"},
    {kBoth, {"--stress", "--case=", "--", "p"}, "usage: option --case needs a value"},
    // What the search refuses of its options' values, the first one told.
    {kBoth,
     {"--stress", "--runs=5", "--seconds=1", "--", "p"},
     "usage: --runs and --seconds do not go together"},
    {kBoth,
     {"--stress", "--runs=0", "--", "p"},
     "usage: option --runs needs a number of at least 1"},
    {kBoth,
     {"--stress", "--runs=1099511627777", "--", "p"},
     "usage: option --runs needs a number of at least 1"},
    {kBoth,
     {"--stress", "--seconds=0", "--", "p"},
     "usage: option --seconds needs a number of seconds above 0"},
    {kBoth,
     {"--stress", "--seconds=1e8", "--", "p"},
     "usage: option --seconds needs a number of seconds above 0"},
    {kBoth,
     {"--stress", "--timeout=2s", "--", "p"},
     "usage: option --timeout needs a number of seconds above 0"},
    {kBoth,
     {"--stress", "--timeout=nan", "--", "p"},
     "usage: option --timeout needs a number of seconds above 0"},
    {kBoth,
     {"--stress", "--seed=-1", "--", "p"},
     "usage: option --seed needs a number from 0 to 18446744073709551615"},
    {kBoth,
     {"--stress", "--seed=18446744073709551616", "--", "p"},
     "usage: option --seed needs a number from 0 to 18446744073709551615"},
    {kTulm,
     {"--stress", "--nodes=0..5", "--", "p"},
     "usage: option --nodes needs N or LO..HI within 1..2000"},
    {kTulm,
     {"--stress", "--nodes=1..2001", "--", "p"},
     "usage: option --nodes needs N or LO..HI within 1..2000"},
    {kQuellar,
     {"--stress", "--nodes=9..3", "--", "p"},
     "usage: option --nodes needs N or LO..HI within 1..100000"},
    {kQuellar,
     {"--stress", "--nodes=100000", "--", "p"},
     "run stress runs=10000 seconds=0 timeout=10 seed=1 nodes=100000..100000 shapes=all "
     "case=quellar-case command=p"},
    {kBoth,
     {"--stress", "--param=1..", "--", "p"},
     "usage: option --param needs a value or LO..HI"},
    {kBoth,
     {"--stress", "--param=2147483648", "--", "p"},
     "usage: option --param needs a value or LO..HI"},
    {kBoth, {"--stress", "--shapes=path,,star", "--", "p"}, "usage: unknown shape '' in --shapes"},
    {kBoth, {"--stress", "--shapes=tree", "--", "p"}, "usage: unknown shape 'tree' in --shapes"},
    {kBoth, {"--stress", "--memory=0", "--", "p"}, "usage: option --memory needs MiB, at least 1"},
    {kBoth,
     {"--stress", "--memory=1073741825", "--", "p"},
     "usage: option --memory needs MiB, at least 1"},
    {kBoth,
     {"--stress", "--runs=0", "--memory=0", "--", "p"},
     "usage: option --runs needs a number of at least 1"},
};

// Runs each row for each program it names, with a new argv and Args every time. EXPECT rather than
// ASSERT lets the remaining rows run after a failure.
TEST(Cli, ParseEveryLine) {
  for (const ArgvCase& line : kArgvCases) {
    for (Program program : {kQuellar, kTulm}) {
      // Skips a program whose bit the row lacks: a kTulm row is not run as quellar, where --piece
      // is an unknown option with an error row of its own.
      if ((line.program & program) == 0) continue;
      std::string words;
      // Quotes each word for the failure message, so that an empty word or one with a space can be
      // told apart.
      for (const std::string& w : line.words) words += " '" + w + "'";
      EXPECT_EQ(Summary(program, line.words), line.want)
          << (program == kTulm ? "tulm" : "quellar") << words;
    }
  }
}

// The whole line is compared, so adding, renaming or reordering an option in the table of options
// means changing these strings as well.
TEST(Cli, UsageLineFromTheTable) {
  EXPECT_EQ(Usage("quellar", kQuellar),
            "usage: quellar [-h] [--version] [-q | --progress] [-T N] [--sync] "
            "[--check=FILE [--tokens]] [INPUT [OUTPUT]]");
  // tulm's line has four options that quellar's lacks, all between --sync and --check.
  EXPECT_EQ(
      Usage("tulm", kTulm),
      "usage: tulm [-h] [--version] [-q | --progress] [-T N] [--sync] [--no-table] "
      "[--piece=FILE] [--dot=FILE] [--at=NODE,SIZE] [--check=FILE [--tokens]] [INPUT [OUTPUT]]");
  // The third argument selects the --generate form, which has a different set of options and a
  // single OUTPUT. Without it, Usage gives the ordinary form tested above.
  EXPECT_EQ(Usage("quellar", kQuellar, kGenerating),
            "usage: quellar --generate=SHAPE [--nodes=N] [--param=K] [--seed=S] [--ordered] "
            "[--quirks] [OUTPUT]");
}

// Help: the usage line, the program's paragraphs, its own options, then the
// shared ones, each described in a column of its own, then the statuses.
TEST(Cli, HelpLinesFromTheTable) {
  const std::string help = Help("tulm", kTulm, "About.\n");
  // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
  // that help begins with this text. The first line comes from Usage, tested above; the --generate
  // and --stress lines are indented by 7 spaces, the width of "usage: ". The match runs on into
  // --no-table to pin that tulm's own options come first.
  EXPECT_EQ(help.rfind(Usage("tulm", kTulm) + "\n       tulm --generate=SHAPE [--nodes=N] "
                                              "[--param=P] [--seed=S] [--ordered] [--quirks] "
                                              "[OUTPUT]\n       tulm --stress [--runs=N | "
                                              "--seconds=S] [--seed=S] [--nodes=LO..HI] "
                                              "[--param=LO..HI] [--shapes=LIST] [--quirks] "
                                              "[--timeout=SEC] [--memory=MIB] [--tokens] "
                                              "[--case=DIR] [-T N] -- COMMAND [ARG...]\nAbout."
                                              "\n\n  --no-table        write only",
                       0),
            0u)
      << help;
  // Descriptions start at column 20: two spaces, the 12 characters of --piece=FILE and six of
  // padding. The wrapped second line is indented by the same 20.
  EXPECT_NE(help.find("\n  --piece=FILE      write one least-cut piece of P nodes to FILE, its "
                      "node\n                    numbers in increasing order"),
            std::string::npos)
      << help;
  // Matching across the line break also checks the order: --at must come directly after --dot.
  EXPECT_NE(help.find("\n  --dot=FILE        draw the tree and that piece for Graphviz into "
                      "FILE\n  --at=NODE,SIZE    with --piece or --dot"),
            std::string::npos)
      << help;
  // The tightest fit here: two spaces and the 17 characters of "-T N, --threads=N" leave a single
  // space before column 20. A longer name would not fit on the line with its description.
  EXPECT_NE(help.find("\n  -T N, --threads=N N threads"), std::string::npos) << help;
  // Ties the end of one option's description to the start of the next, so nothing may come between
  // them and --generate.
  EXPECT_NE(help.find("whatever the spacing\n  --generate=SHAPE  write an input file"),
            std::string::npos)
      << help;
  // The letter for the value depends on the program: P in tulm's help, whereas quellar's usage
  // line above has K.
  EXPECT_NE(help.find("\n  --param=P         the piece size P"), std::string::npos) << help;
  EXPECT_NE(help.find("unreached nodes, cycles\n  --stress          run COMMAND"), std::string::npos)
      << help;
  // The last description must be followed by one blank line and then the exit statuses.
  EXPECT_NE(help.find("quellar-case)\n\nExit status: 0 answered"), std::string::npos)
      << help;
  const std::string quellar = Help("quellar", kQuellar, "About.\n");
  // Searches the whole text, so an option of tulm's must not be mentioned in quellar's usage lines
  // or in any description either.
  EXPECT_EQ(quellar.find("--piece"), std::string::npos);
  EXPECT_EQ(quellar.find("--param=P"), std::string::npos);
  // With no options of its own, quellar goes from its paragraphs straight to the shared options,
  // which begin with -q, where tulm's help has --no-table.
  EXPECT_NE(quellar.find("About.\n\n  -q, --quiet"), std::string::npos) << quellar;
}

}  // namespace
}  // namespace common
