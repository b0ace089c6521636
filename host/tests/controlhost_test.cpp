// The built container end to end: registration of the built control library into a
// temporary registry, then runs driven by scripts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dialogs/dialog_template.h"
#include "platform/dialogs/property_frame.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/journal.h"
#include "platform/gdi/resources.h"
#include "platform/tests/registry_sandbox.h"

namespace {

// The build passes PROJECT_BINARY_DIR as a string, so these tests drive the built program and
// libraries. Wrapping it in std::string first is what lets the + join the rest of the path.
const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";
const std::string kSample = std::string(PROJECT_BINARY_DIR) + "/tests/SampleControl.so";
const std::string kDrelin = std::string(PROJECT_BINARY_DIR) + "/lib/Drelin.so";
const std::string kKavrin = std::string(PROJECT_BINARY_DIR) + "/lib/Kavrin.so";

// What one run of the container left behind. Standard output is split into lines without their
// newlines, so a test can compare it whole with a vector; standard error stays one text, to be
// searched or handed to CountLines.
struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::vector<std::string> out;
  std::string err;
};

// A file that cannot be opened reads as empty text, so a missing file and an empty one look the
// same to the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the container with `arguments` (shell words) and `script` on its standard input.
Outcome RunHost(const RegistrySandbox& sandbox, const std::string& arguments,
                const std::string& script = "", const std::string& environment = "") {
  // Both files have fixed names in the sandbox folder, so each run overwrites those of the run
  // before. Runs that share a sandbox must therefore follow one another; an Outcome keeps its own
  // copy of the error text.
  std::string script_file = sandbox.directory() + "/script.txt";
  std::string err_file = sandbox.directory() + "/stderr.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it as the program's input.
  std::ofstream(script_file) << script;
  // `environment` comes after the registry folder because env lets a later assignment win: a test
  // can pass its own PLATFORM_REGISTRY_DIR and replace the sandbox's. `arguments` is pasted in
  // unquoted, so one string can hold several shell words. A run that hangs is ended by timeout
  // after 30 seconds, and killed 5 seconds later if it is still there.
  std::string command = "env PLATFORM_REGISTRY_DIR='" + sandbox.directory() + "' " + environment +
                        " timeout -k 5 30 " + kHost + " " + arguments + " < " + script_file +
                        " 2> " + err_file;
  // If popen fails, this is returned as it stands, and its status of -1 matches none of the exit
  // statuses the tests expect.
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[65536];
  std::string line;
  // fgets stops at a newline or a full buffer, so a line longer than 65535 characters arrives in
  // pieces. They are joined in `line`, which is stored only once its newline has come; text after
  // the last newline is not stored.
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      outcome.out.push_back(line);
      line.clear();
    }
  }
  // pclose waits for the command to end, so it has to come before the error file is read: only
  // then is that file complete.
  int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.err = ReadFile(err_file);
  return outcome;
}

// Counts newline characters, each comparison adding 0 or 1, so a last line without a newline is
// not counted. The tests use it to check that each failure writes exactly one line.
size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Registration and run are two separate processes: what the first one writes reaches the second
// only through the sandbox's registry folder.
TEST(ControlHost, RegistersRunsAndAnswersByName) {
  RegistrySandbox sandbox;
  Outcome registered = RunHost(sandbox, "register " + kLumivo);
  ASSERT_EQ(registered.status, 0) << registered.err;
  ASSERT_EQ(registered.out.size(), 1u);
  EXPECT_NE(registered.out[0].find("\"hr\":\"0x00000000\""), std::string::npos);

  // The parameters are given to the control before the script starts, so the script can read them
  // back with `get`. The line after `quit` must leave no trace in the output.
  Outcome run = RunHost(sandbox,
                        "run Lumivo.MovaniCtrl.1 --headless --param MediaURL=rtsp://127.0.0.1/live"
                        " --param MediaPassword=hunter2 --param NetworkTimeout=5000 --script -",
                        "get MediaUsername\n"
                        "get MediaURL\n"
                        "# a comment\n"
                        "\n"
                        "set HttpPort 8080\n"
                        "get HttpPort\n"
                        "set MediaUsername \"with \\\"quotes\\\"\"\n"
                        "get MediaUsername\n"
                        "get NetworkTimeout\n"
                        "get StretchToFit\n"
                        "get MediaPassword\n"
                        "quit\n"
                        "get NeverReached\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // The comment and the blank line print nothing. HttpPort was set from text but comes back as a
  // JSON number, and StretchToFit as a boolean, so values are printed by the property's type. The
  // password has seven letters and the mask eight stars, so the mask does not give away its
  // length.
  const std::vector<std::string> expected = {
      R"({"get":"MediaUsername","value":"admin"})",
      R"({"get":"MediaURL","value":"rtsp://127.0.0.1/live"})",
      R"({"set":"HttpPort"})",
      R"({"get":"HttpPort","value":8080})",
      R"({"set":"MediaUsername"})",
      R"({"get":"MediaUsername","value":"with \"quotes\""})",
      R"({"get":"NetworkTimeout","value":5000})",
      R"({"get":"StretchToFit","value":true})",
      R"({"get":"MediaPassword","value":"********"})",
      R"({"quit":true})",
  };
  EXPECT_EQ(run.out, expected);
}

// Kavrin's password and its encoded credentials are secrets under other names: they reach the
// control and are never printed.
TEST(ControlHost, KavrinsCredentialsAreMaskedLikePasswords) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kKavrin).status, 0);
  // UID is the counterexample: it must come back readable while PWD and Dev come back masked. A
  // `set` line echoes only the name, so the values do not show there either. Without a `quit`, the
  // run ends with the script, still with status 0.
  Outcome run = RunHost(sandbox, "run KAVRIN.KavrinCtrl.2 --headless --script -",
                        "set UID viewer\nset PWD hunter2\nset Dev hunter3\n"
                        "get UID\nget PWD\nget Dev\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected = {
      R"({"set":"UID"})",
      R"({"set":"PWD"})",
      R"({"set":"Dev"})",
      R"({"get":"UID","value":"viewer"})",
      R"({"get":"PWD","value":"********"})",
      R"({"get":"Dev","value":"********"})",
  };
  EXPECT_EQ(run.out, expected);
}

TEST(ControlHost, FailuresAreOneLineEachAndTheExitStatusTellsOfThem) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  // The first nine lines each fail in a different way: unknown property, values that are refused,
  // too many arguments, unknown command, missing value, open quote, bad number, and an event that
  // does not come in time. The last two must succeed, to show that a failure does not stop the
  // script.
  Outcome run = RunHost(sandbox, "run Lumivo.MovaniCtrl.1 --param MediaPassword=hunter2 --script -",
                        "get NoSuchProperty\n"
                        "set VWidth wide\n"
                        "set Motion_M0_X 99999\n"
                        "call Play 1 2 3\n"
                        "frobnicate now\n"
                        "set HttpPort\n"
                        "set MediaURL \"unterminated\n"
                        "wait soon\n"
                        "wait-event OnConnected 20\n"
                        "save-params\n"
                        "get HttpPort\n");
  // One failed line is enough for status 1, even though the script ran to its end and its last
  // line succeeded.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(CountLines(run.err), 9u) << run.err;
  EXPECT_NE(run.err.find("NoSuchProperty"), std::string::npos);
  EXPECT_NE(run.err.find("wrong number of arguments"), std::string::npos);
  ASSERT_FALSE(run.out.empty());
  // A failed `get` also answers on standard output, so a reader of that stream sees the error in
  // its place. 0x80020006 is DISP_E_UNKNOWNNAME, the automation result for a name the object does
  // not know.
  EXPECT_EQ(run.out.front(), R"({"get":"NoSuchProperty","error":"0x80020006"})");
  EXPECT_EQ(run.out.back(), R"({"get":"HttpPort","value":80})");  // the script went on
  // The password reaches the control but never the output: saved empty, never echoed.
  std::string everything = run.err;
  // Both streams are searched together, because the password could leak through an error message
  // as well as through a result line.
  for (const std::string& line : run.out) everything += line + "\n";
  EXPECT_EQ(everything.find("hunter2"), std::string::npos);
  EXPECT_NE(everything.find(R"("MediaPassword":"")"), std::string::npos);
}

// Tells the two failing statuses apart: 1 when the work itself fails, 2 when the command line is
// wrong.
TEST(ControlHost, UnknownProgIdsAndUnregisteredControlsFailCleanly) {
  RegistrySandbox sandbox;
  // The single error line has to say both what went wrong and how to register a library, since a
  // control that was never registered is the likely cause.
  Outcome unknown = RunHost(sandbox, "run No.Such.Control.1");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(CountLines(unknown.err), 1u);
  EXPECT_NE(unknown.err.find("unknown ProgID"), std::string::npos);
  EXPECT_NE(unknown.err.find("controlhost register LIB"), std::string::npos);

  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  Outcome unregistered = RunHost(sandbox, "unregister " + kLumivo);
  EXPECT_EQ(unregistered.status, 0) << unregistered.err;
  // After unregistering, the ProgID that the library had registered must no longer run.
  EXPECT_EQ(RunHost(sandbox, "run Lumivo.MovaniCtrl.1").status, 1);

  EXPECT_EQ(RunHost(sandbox, "run").status, 2);
  // The control is unregistered by now, and the same run without the bad option gave 1 above.
  // Getting 2 here shows that options are checked before the ProgID is looked up.
  EXPECT_EQ(RunHost(sandbox, "run Lumivo.MovaniCtrl.1 --answer-messages maybe").status, 2);
  // This command line is well formed and only the library is absent, so the status is 1 and not 2.
  EXPECT_EQ(RunHost(sandbox, "register /nonexistent/Lib.so").status, 1);
}

TEST(ControlHost, AFailedRegistrationReportsItsResult) {
  RegistrySandbox sandbox;
  // The variable makes writes to the registry fail inside the container, which checks the failing
  // path without touching folder rights. The result line is still printed on standard output, this
  // time with the failing code, and the exit status is 1.
  Outcome failed = RunHost(sandbox, "register " + kLumivo, "", "PLATFORM_REGISTRY_FAIL_WRITE=1");
  EXPECT_EQ(failed.status, 1);
  ASSERT_EQ(failed.out.size(), 1u);
  EXPECT_NE(failed.out[0].find("\"hr\":\"0x80040200\""), std::string::npos);

  // A registry folder that cannot be made: the folder and the system's reason are named.
  const std::string blocker = sandbox.directory() + "/a-file";
  // A plain file stands where a parent folder is needed, so making `a-file/registry` under it
  // fails with "Not a directory". That holds for every user, root included, which taking away
  // write permission would not.
  std::ofstream(blocker) << "x";
  Outcome unwritable =
      RunHost(sandbox, "register " + kLumivo, "", "PLATFORM_REGISTRY_DIR=" + blocker + "/registry");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("0x80040200"), std::string::npos) << unwritable.err;
  EXPECT_NE(unwritable.err.find(blocker + "/registry: Not a directory"), std::string::npos)
      << unwritable.err;
}

TEST(ControlHost, EventsArePrintedByNameAndAwaited) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kSample).status, 0);
  // Ping fires its event while the call is still running, so the event line comes before the
  // call's own result. The last two waits have a timeout of 0 and still succeed, which shows that
  // an event that came before the wait counts.
  Outcome run = RunHost(sandbox, "run Sample.Control.1 --script -",
                        "call Ping\n"
                        "wait-event Pinged 1000\n"
                        "call Ping\n"
                        "call Ping\n"
                        "wait-event Pinged 0\n"
                        "wait-event Pinged 0\n"
                        "get Count\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected = {
      R"({"event":"Pinged","args":[1,"pong"]})", R"({"call":"Ping","result":true})",
      R"({"wait-event":"Pinged","seen":true})",  R"({"event":"Pinged","args":[2,"pong"]})",
      R"({"call":"Ping","result":true})",        R"({"event":"Pinged","args":[3,"pong"]})",
      R"({"call":"Ping","result":true})",        R"({"wait-event":"Pinged","seen":true})",
      R"({"wait-event":"Pinged","seen":true})",  R"({"get":"Count","value":3})",
  };
  EXPECT_EQ(run.out, expected);
}

// A modal dialog is announced, driven by the script lines that follow the call that opened
// it, and announced again when it goes; the call then returns the dialog's result.
TEST(ControlHost, ModalDialogsAreDrivenByTheFollowingScriptLines) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kSample).status, 0);
  // AskName does not return while its dialog is open, so the lines after it are read and carried
  // out from inside the call. The first dialog is ended by button 1, the second by its close box,
  // and the third is left open at the end of the script.
  Outcome run = RunHost(sandbox, "run Sample.Control.1 --headless --script -",
                        "size 200 100\n"
                        "call AskName\n"
                        "dialog-wait Ask 2000\n"
                        "dialog-text 100 Bob\n"
                        "dialog-press 1\n"
                        "get Name\n"
                        "call AskName\n"
                        "dialog-text 100\n"
                        "dialog-close\n"
                        "call AskName\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // The checks below index into the output, so the test must stop here if lines are missing rather
  // than read past the end.
  ASSERT_GE(run.out.size(), 15u) << run.err;
  // rfind with position 0 asks whether the line starts with this text. The rest of the line, with
  // further details of the controls, is left unchecked.
  EXPECT_EQ(run.out[1].rfind(R"({"dialog":{"event":"open","id":120,"caption":"Ask","modal":true,)"
                             R"("controls":[{"id":100,"class":"EDIT","text":"",)",
                             0),
            0u)
      << run.out[1];
  const std::vector<std::string> middle = {
      R"({"dialog-wait":"Ask"})",
      R"({"dialog-text":100,"text":"Bob"})",
      R"({"dialog-press":1})",
      R"({"dialog":{"event":"close","id":120,"caption":"Ask","modal":true}})",
      R"({"call":"AskName","result":1})",
      R"({"get":"Name","value":"Bob"})"};
  EXPECT_EQ(std::vector<std::string>(run.out.begin() + 2, run.out.begin() + 8), middle);
  // The members went to the controls at the dialog's start; the close box cancels.
  EXPECT_EQ(run.out[9], R"({"dialog-text":100,"text":"Bob"})");
  EXPECT_EQ(run.out[10], R"({"dialog-close":true})");
  EXPECT_EQ(run.out[12], R"({"call":"AskName","result":2})");
  // A dialog still open when the script ends is cancelled, and the run ends.
  EXPECT_EQ(run.out.back(), R"({"call":"AskName","result":2})");
}

// The Properties verb opens the property frame with Lumivo's page, captioned with the control's
// type name; OK, Cancel and the close box each end it, and none changes a property.
TEST(ControlHost, ThePropertiesVerbShowsThePageAndEveryEndingChangesNothing) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  // Each pass of the loop writes this same file, so the picture examined after the loop is the one
  // from the last ending.
  const std::string shot = sandbox.directory() + "/frame.png";
  struct Ending {
    const char* line;
    const char* echo;
  };
  // Buttons 1 and 2 are IDOK and IDCANCEL. Each line is paired with the echo the container must
  // print for it.
  const Ending kEndings[] = {{"dialog-press 1", R"({"dialog-press":1})"},
                             {"dialog-press 2", R"({"dialog-press":2})"},
                             {"dialog-close", R"({"dialog-close":true})"}};
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.line);
    // The properties are saved before the frame opens and again after it has gone. Each script
    // line prints one line, and the frame's opening and closing add two: 8 + 2 gives the 10
    // checked below.
    Outcome run = RunHost(sandbox,
                          "run Lumivo.MovaniCtrl.1 --headless --param MediaURL=rtsp://10.0.0.1/a"
                          " --script -",
                          "size 640 480\n"
                          "set RTSPStream TCP\n"
                          "save-params\n"
                          "verb Properties\n"
                          "dialog-wait \"Tarnix Control Properties\" 5000\n"
                          "screenshot " +
                              shot + " top\n" + ending.line +
                              "\n"
                              "save-params\n");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.size(), 10u) << run.err;
    // The verb's line comes before the dialog's opening line, unlike a `call`, whose result
    // follows the dialog's end. -7 is OLEIVERB_PROPERTIES.
    EXPECT_EQ(run.out[3], R"({"verb":"Properties","number":-7})");
    EXPECT_EQ(run.out[4].rfind(R"({"dialog":{"event":"open","id":0,"caption":"Tarnix Control )"
                               R"(Properties","modal":true,"controls":[)",
                               0),
              0u)
        << run.out[4];
    EXPECT_EQ(run.out[5], R"({"dialog-wait":"Tarnix Control Properties"})");
    EXPECT_EQ(run.out[7], ending.echo);
    EXPECT_EQ(run.out[8],
              R"({"dialog":{"event":"close","id":0,"caption":"Tarnix Control Properties",)"
              R"("modal":true}})");
    // Makes sure the first save really holds the value set by the script, so that the comparison
    // on the next line is made on a changed property and not only on defaults.
    EXPECT_NE(run.out[2].find(R"("RTSPStream":"TCP")"), std::string::npos);
    EXPECT_EQ(run.out[9], run.out[2]) << "the properties after the frame";
  }

  // The page's text stands where its template puts it, inside the frame's page area.
  std::ifstream file(shot, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration. The empty braces stand for the end iterator.
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), {});
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  ASSERT_TRUE(platform::DecodePng(png, &width, &height, &argb));
  // Dialog templates are measured in units that depend on the font, so the page's font is made
  // here to find them. Only its measurements are needed, and it is deleted as soon as they are
  // taken.
  DialogTemplate page_font{.font_face = "Arial", .font_points = 10};
  HFONT font = CreateDialogFont(page_font);
  const SIZE base = DialogBaseUnits(font);
  DeleteObject(font);
  // Four horizontal units make one base width and eight vertical units one base height. With a
  // base of 8 by 16 pixels, for example, 250 by 62 units would be 500 by 124 pixels.
  RECT page = DialogUnitsToPixels(RECT{0, 0, 250, 62}, base);
  OffsetRect(&page, platform::kPropertyFramePageX, platform::kPropertyFramePageY);
  // The text's own place in the template, 229 by 16 units at (7, 25), moved by the same offset as
  // the page so that both rectangles are in the picture's coordinates.
  RECT text = DialogUnitsToPixels(RECT{7, 25, 7 + 229, 25 + 16}, base);
  OffsetRect(&text, platform::kPropertyFramePageX, platform::kPropertyFramePageY);
  // The loops below index the pixels directly, so the page area must lie within the picture before
  // any of them is read.
  ASSERT_LE(page.right, width);
  ASSERT_LE(page.bottom, height);
  // One pixel just inside the page's top left corner gives the background colour; any pixel that
  // differs from it counts as ink. This relies on nothing being drawn in that corner.
  const uint32_t background = argb[static_cast<size_t>(page.top + 1) * width + page.left + 1];
  int inked = 0;
  int outside = 0;
  // Starts inside out, with left and top at the picture's size and right and bottom at -1, so the
  // first inked pixel sets all four sides. Right and bottom then name the last inked pixel itself,
  // not the one after it.
  RECT ink{width, height, -1, -1};
  for (int y = page.top; y < page.bottom; ++y) {
    for (int x = page.left; x < page.right; ++x) {
      if (argb[static_cast<size_t>(y) * width + x] == background) continue;
      ++inked;
      // PtInRect leaves out the right and bottom edges, as the loops do for the page.
      if (!PtInRect(&text, POINT{x, y})) ++outside;
      ink = {std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y), std::max<LONG>(ink.right, x),
             std::max<LONG>(ink.bottom, y)};
    }
  }
  // Without a least amount of ink an empty page would pass the next check, since nothing drawn is
  // also nothing drawn outside.
  EXPECT_GT(inked, 200);
  EXPECT_EQ(outside, 0);
  // No ink lies outside the text's rectangle, so these differences cannot be negative: the text
  // must begin within 3 pixels of its left edge and 5 of its top.
  EXPECT_LE(ink.left - text.left, 3);
  EXPECT_LE(ink.top - text.top, 5);
}

// The frame applies a changed page with Apply and OK, and neither Cancel nor the close box
// does: the sample control's page edits its Name.
TEST(ControlHost, ThePropertyFrameAppliesChangedPagesOnlyByApplyAndOk) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kSample).status, 0);
  // Used three times, since Cancel, the close box and OK each end the frame. Waiting for the
  // caption makes sure the frame is open before the lines that drive it.
  const std::string open_frame =
      "verb Properties\n"
      "dialog-wait \"Sample Control Properties\" 5000\n";
  // Button 12321 is Apply, which leaves the frame open. Name therefore goes through Bob (applied),
  // Bob (Carol cancelled), Bob (Dave dropped by the close box) and Eve (OK), with a `get Name`
  // after each step.
  Outcome run = RunHost(sandbox, "run Sample.Control.1 --headless --script -",
                        "size 200 100\n" + open_frame +
                            "dialog-text 100 Bob\n"
                            "dialog-press 12321\n"
                            "get Name\n"
                            "dialog-text 100 Carol\n"
                            "dialog-press 2\n"
                            "get Name\n" +
                            open_frame +
                            "dialog-text 100\n"
                            "dialog-text 100 Dave\n"
                            "dialog-close\n"
                            "get Name\n" +
                            open_frame +
                            "dialog-text 100 Eve\n"
                            "dialog-press 1\n"
                            "get Name\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  std::vector<std::string> read;
  // Picks out the two kinds of line of interest by how they begin, so the frame's opening and
  // closing lines between them need not be spelled out.
  for (const std::string& line : run.out) {
    if (line.rfind(R"({"get":"Name")", 0) == 0) names.push_back(line);
    if (line.rfind(R"({"dialog-text":100,"text":)", 0) == 0) read.push_back(line);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       R"({"get":"Name","value":"Bob"})", R"({"get":"Name","value":"Bob"})",
                       R"({"get":"Name","value":"Bob"})", R"({"get":"Name","value":"Eve"})"}));
  // The page shows the control's Name when the frame opens.
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[2], R"({"dialog-text":100,"text":"Bob"})");
}

// Verbs a control does not offer fail, each with its line.
TEST(ControlHost, VerbsTheControlDoesNotOfferFail) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  ASSERT_EQ(RunHost(sandbox, "register " + kKavrin).status, 0);
  Outcome lumivo =
      RunHost(sandbox, "run Lumivo.MovaniCtrl.1 --headless --script -", "verb Open\nget UIMode\n");
  // The `get` after the refused verb must still answer, although the run as a whole ends with
  // status 1. 0x80040181 is OLEOBJ_E_INVALIDVERB.
  EXPECT_EQ(lumivo.status, 1);
  EXPECT_EQ(lumivo.out, (std::vector<std::string>{R"({"verb":"Open","error":"0x80040181"})",
                                                  R"({"get":"UIMode","value":false})"}));
  // Kavrin's design gives it no verb.
  Outcome kavrin =
      RunHost(sandbox, "run KAVRIN.KavrinCtrl.2 --headless --script -", "verb Properties\n");
  EXPECT_EQ(kavrin.status, 1);
  EXPECT_EQ(kavrin.out,
            (std::vector<std::string>{R"({"verb":"Properties","error":"0x80040181"})"}));
}

// `controlhost version` prints each library's version block as it is built in, or that there
// is none.
TEST(ControlHost, VersionPrintsALibrarysBlockOrThatItHasNone) {
  // For a library that is accepted, `line` is the whole output line; for one that is refused, it
  // is only a part of the error message.
  struct VersionCase {
    std::string library;
    std::string line;
  };
  const VersionCase kLibraries[] = {
      {kLumivo, R"({"version":")" + kLumivo +
                    R"(","file_version":"5.0.0.4125","product_version":"5.0.0.4125",)"
                    R"("language":"0x0409","code_page":1200,"strings":{)"
                    R"("FileDescription":"Tarnix ActiveX Control Module","InternalName":"Tarnix",)"
                    R"("ProductName":"Tarnix ActiveX Control Module"}})"},
      {kDrelin,
       R"({"version":")" + kDrelin +
           R"(","file_version":"2.1.0.2","product_version":"2.1.0.2",)"
           R"("language":"0x0409","code_page":1200,"strings":{)"
           R"("FileDescription":"Drelin ActiveX Control Module","FileVersion":"2, 1, 0, 2",)"
           R"("InternalName":"Drelin","OLESelfRegister":"","OriginalFilename":"Drelin.OCX",)"
           R"("ProductName":"Drelin ActiveX Control Module","ProductVersion":"2, 1, 0, 2"}})"},
      {kKavrin, R"({"version":")" + kKavrin + R"(","block":null})"},
  };
  RegistrySandbox sandbox;
  for (const VersionCase& c : kLibraries) {
    // Nothing is registered in this sandbox, so `version` must work from the library's path alone.
    Outcome outcome = RunHost(sandbox, "version " + c.library);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, std::vector<std::string>{c.line});
  }
  Outcome missing = RunHost(sandbox, "version " + sandbox.directory() + "/none.so");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_NE(missing.err.find("cannot find"), std::string::npos);

  // `"block":null` is kept for a control library without a block: any other file is refused
  // with the reason, and nothing in it is run.
  const std::string text = sandbox.directory() + "/notes.txt";
  const std::string cut = sandbox.directory() + "/cut.so";
  std::ofstream(text) << "not a library\n";
  // Seven bytes that begin like a 64-bit ELF file and then stop, far short of a full header, so
  // looking at the first bytes alone would not be enough to refuse it. The literal is split
  // because "\x7fE" would be read as one longer hex escape.
  std::ofstream(cut, std::ios::binary) << std::string(
      "\x7f"
      "ELF\x02\x01\x01",
      7);
  // The last case is a real shared library, so it gets past the ELF check and is refused for a
  // different reason: the entry point every control library needs is absent.
  const VersionCase kRefused[] = {
      {text, "is not an ELF file"},
      {cut, "is not an ELF file"},
      {std::string(PROJECT_BINARY_DIR) + "/lib/libplatform.so",
       "is a shared library that is not a control library (it exports no DllGetClassObject)"},
  };
  for (const VersionCase& c : kRefused) {
    Outcome refused = RunHost(sandbox, "version " + c.library);
    EXPECT_EQ(refused.status, 1) << c.library;
    EXPECT_TRUE(refused.out.empty()) << c.library;
    EXPECT_EQ(CountLines(refused.err), 1u) << refused.err;
    EXPECT_NE(refused.err.find(c.line), std::string::npos) << refused.err;
  }
}

TEST(ControlHost, HelpGoesToStandardOutputAndUsageErrorsToStandardError) {
  RegistrySandbox sandbox;
  // Help that was asked for is a success, so it goes to standard output with nothing on standard
  // error. The unknown command below gets the usage text as an error: status 2 and an empty
  // standard output.
  for (const char* asked : {"--help", "-h"}) {
    Outcome help = RunHost(sandbox, asked);
    EXPECT_EQ(help.status, 0) << asked;
    ASSERT_FALSE(help.out.empty()) << asked;
    EXPECT_EQ(help.out.front().rfind("usage: controlhost register LIB", 0), 0u) << asked;
    EXPECT_TRUE(help.err.empty()) << help.err;
  }
  Outcome wrong = RunHost(sandbox, "frobnicate");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(wrong.out.empty());
  EXPECT_NE(wrong.err.find("usage: controlhost"), std::string::npos);
}

// A parameter the control never reads has no effect: the container says so, one line per
// parameter naming it and the control, and nothing else changes.
TEST(ControlHost, ParametersTheControlDoesNotReadAreNamed) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  ASSERT_EQ(RunHost(sandbox, "register " + kKavrin).status, 0);
  // `RTSPstream` is not reported and its value shows up in RTSPStream, so parameter names are
  // matched without regard to case. `MediaUrl2` matches nothing the control reads, and it alone is
  // named.
  Outcome lumivo = RunHost(sandbox,
                           "run Lumivo.MovaniCtrl.1 --headless --param MediaURL=rtsp://h/p"
                           " --param MediaUrl2=rtsp://x/y --param RTSPstream=TCP --script -",
                           "get MediaURL\nget RTSPStream\n");
  EXPECT_EQ(lumivo.status, 0) << lumivo.err;
  EXPECT_EQ(lumivo.out, (std::vector<std::string>{R"({"get":"MediaURL","value":"rtsp://h/p"})",
                                                  R"({"get":"RTSPStream","value":"TCP"})"}));
  EXPECT_EQ(lumivo.err,
            "controlhost: Lumivo.MovaniCtrl.1 did not read the parameter \"MediaUrl2\": it has no "
            "effect\n");

  // Port can be read as a property, as the `get` shows by succeeding, but the control does not
  // take it as a parameter, so it is still reported.
  Outcome kavrin = RunHost(
      sandbox, "run KAVRIN.KavrinCtrl.2 --headless --param Port=8000 --script -", "get Port\n");
  EXPECT_EQ(kavrin.status, 0) << kavrin.err;
  EXPECT_EQ(kavrin.err,
            "controlhost: KAVRIN.KavrinCtrl.2 did not read the parameter \"Port\": it has no "
            "effect\n");

  const std::string page = sandbox.directory() + "/page.txt";
  // In a page file the parameters follow the ProgID on the control's own line. The message then
  // begins with the control's name, as a page may hold the same ProgID more than once; `dvr` has
  // no parameters and so causes no message.
  std::ofstream(page) << "control cam Lumivo.MovaniCtrl.1 MediaURL=rtsp://h/p Colour=red\n"
                         "control dvr KAVRIN.KavrinCtrl.2\n";
  Outcome paged = RunHost(sandbox, "page --headless --page " + page + " --script -", "quit\n");
  EXPECT_EQ(paged.status, 0) << paged.err;
  EXPECT_EQ(paged.err,
            "controlhost: cam: Lumivo.MovaniCtrl.1 did not read the parameter \"Colour\": it has "
            "no effect\n");
}

// A message box is answered by the policy and printed with its answer; a control that
// shows none prints none. (An OK-only box can only be answered "ok".)
TEST(ControlHost, MessageBoxesArePrintedWithTheirAnswer) {
  // The first case asks for "cancel" and still expects "ok", because the box has no Cancel button.
  // The second turns the control's messages off.
  struct Case {
    const char* options;
    bool shown;
  } cases[] = {
      {"--answer-messages cancel", true},
      {"--param DisplayMessages=0", false},
  };
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  for (const Case& c : cases) {
    // Names under `.invalid` are reserved and never resolve, so the connection fails wherever the
    // test runs. Status 0 shows that OnError came in both cases: when no box is printed, it is
    // because it was not shown, not because nothing failed.
    Outcome run =
        RunHost(sandbox, std::string("run Lumivo.MovaniCtrl.1 --headless --script - ") + c.options,
                "set MediaURL rtsp://camera.invalid/live\n"
                "call Play\n"
                "wait-event OnError 5000\n");
    EXPECT_EQ(run.status, 0) << run.err;
    int boxes = 0;
    for (const std::string& line : run.out) {
      if (line.find("\"messagebox\"") == std::string::npos) continue;
      ++boxes;
      EXPECT_EQ(line,
                R"({"messagebox":{"text":"Connect fail!","caption":"Time out","answer":"ok"}})");
    }
    EXPECT_EQ(boxes, c.shown ? 1 : 0) << c.options;
  }
}

// Three controls on one page: each line goes to the control it names, every result and event
// line carries that name, and the screenshots take the page or one control.
TEST(ControlHostPage, LinesGoToTheNamedControlAndComeBackNamed) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kSample).status, 0);
  const std::string page = sandbox.directory() + "/page.txt";
  // Two controls come from this file and the third, `c`, from the command line. With two columns
  // of 100 by 80 cells, `a` and `b` fill the first row and `c` starts the second.
  std::ofstream(page) << "# two columns of 100 x 80 cells\n"
                         "columns 2\ncell 100 80\n"
                         "control a Sample.Control.1\n"
                         "control b Sample.Control.1\n";
  const std::string shots = sandbox.directory() + "/";
  // "@" stands for the test's folder.
  std::string script =
      "a: call Ping\nb: call Ping\nb:   call Ping\n"
      "b: wait-event Pinged 0\nc: wait-event Pinged 0\nc: get Count\n"
      "screenshot @page.png\nb: screenshot @b.png\n"
      "place c 10 200 50 40\nc: size 60 40\nc: screenshot @c.png\nscreenshot @grown.png\n"
      "get Count\nx: get Count\nplace x 0 0 10 10\n";
  // Each search goes on after the path just put in, so an @ in the folder's own name would not be
  // replaced again and the loop is sure to end.
  for (size_t at = script.find('@'); at != std::string::npos;
       at = script.find('@', at + shots.size())) {
    script.replace(at, 1, shots);
  }
  Outcome run =
      RunHost(sandbox, "page --page " + page + " --control c=Sample.Control.1 --script -", script);
  EXPECT_EQ(run.status, 1) << run.err;
  // The nameless `get` and the two lines for `x` print nothing here, as no control could be chosen
  // for them. The wait on `c` does answer, with "seen" false: the pings of `a` and `b` do not
  // count for it.
  const std::vector<std::string> expected = {
      R"({"control":"a","event":"Pinged","args":[1,"pong"]})",
      R"({"control":"a","call":"Ping","result":true})",
      R"({"control":"b","event":"Pinged","args":[1,"pong"]})",
      R"({"control":"b","call":"Ping","result":true})",
      R"({"control":"b","event":"Pinged","args":[2,"pong"]})",
      R"({"control":"b","call":"Ping","result":true})",
      R"({"control":"b","wait-event":"Pinged","seen":true})",
      R"({"control":"c","wait-event":"Pinged","seen":false})",
      R"({"control":"c","get":"Count","value":0})",
      "{\"screenshot\":\"" + shots + "page.png\"}",
      "{\"control\":\"b\",\"screenshot\":\"" + shots + "b.png\"}",
      R"({"control":"c","place":[10,200,50,40]})",
      R"({"control":"c","size":[60,40]})",
      "{\"control\":\"c\",\"screenshot\":\"" + shots + "c.png\"}",
      "{\"screenshot\":\"" + shots + "grown.png\"}",
  };
  EXPECT_EQ(run.out, expected);
  // The failed lines: c's wait, the nameless get, the unknown name twice; each names itself.
  EXPECT_EQ(CountLines(run.err), 4u) << run.err;
  // The number is the line's place in the whole script, not among the lines for that control: the
  // wait is the fifth line, though the first one for `c`.
  EXPECT_NE(run.err.find("controlhost: c: line 5: wait-event"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 13: get: say which control"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no control is named \"x\""), std::string::npos) << run.err;

  // Two columns and two rows of 100 by 80 cells give a page of 200 by 160. Later `c` is placed at
  // (10, 200) and made 60 by 40, so it reaches down to 240 and the page grows to 200 by 240; its
  // width is still set by the columns.
  struct Shot {
    const char* file;
    int width;
    int height;
  } const kShots[] = {
      {"page.png", 200, 160}, {"b.png", 100, 80}, {"c.png", 60, 40}, {"grown.png", 200, 240}};
  for (const Shot& shot : kShots) {
    std::vector<uint8_t> png;
    std::ifstream file(shots + shot.file, std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(file), {});
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(platform::DecodePng(png, &width, &height, &pixels)) << shot.file;
    EXPECT_EQ(width, shot.width) << shot.file;
    EXPECT_EQ(height, shot.height) << shot.file;
  }
}

// `pictures` counts every picture given to a control's window and its children, only that
// control's, however many there were: more than the drawing journal would ever hold.
// On a page, a control's modal dialog is announced and driven by the lines that follow, as in
// a run of one control, while the other control still answers.
TEST(ControlHostPage, ADialogOfOneControlIsDrivenByTheFollowingLines) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kSample).status, 0);
  // `b` is called while the dialog of `a` is still open. Its event and result must come before the
  // dialog closes, which shows that one control's modal dialog does not hold up the other.
  Outcome run = RunHost(sandbox,
                        "page --headless --control a=Sample.Control.1 --control b=Sample.Control.1"
                        " --script -",
                        "a: call AskName\n"
                        "b: call Ping\n"
                        "a: dialog-text 100 Ann\n"
                        "a: dialog-press 1\n"
                        "a: get Name\n");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.size(), 8u) << run.err;
  EXPECT_EQ(run.out[0].rfind(R"({"dialog":{"event":"open","id":120,"caption":"Ask")", 0), 0u)
      << run.out[0];
  // The dialog's opening and closing lines carry no control name, while the answers to script
  // lines do. The result of AskName comes only after the close, four script lines after the call
  // began.
  const std::vector<std::string> rest = {
      R"({"control":"b","event":"Pinged","args":[1,"pong"]})",
      R"({"control":"b","call":"Ping","result":true})",
      R"({"control":"a","dialog-text":100,"text":"Ann"})",
      R"({"control":"a","dialog-press":1})",
      R"({"dialog":{"event":"close","id":120,"caption":"Ask","modal":true}})",
      R"({"control":"a","call":"AskName","result":1})",
      R"({"control":"a","get":"Name","value":"Ann"})",
  };
  EXPECT_EQ(std::vector<std::string>(run.out.begin() + 1, run.out.end()), rest);
}

TEST(ControlHostPage, PicturesCountsEveryPictureOfEachControl) {
  // Both numbers are beyond the journal's capacity, so a count taken from the journal's contents
  // would fall short. They also differ from each other, so counts mixed up between the two
  // controls would show.
  constexpr int kDrawsA = 3 * static_cast<int>(platform::kDrawingJournalCapacity);
  constexpr int kDrawsB = 2 * static_cast<int>(platform::kDrawingJournalCapacity) + 1;
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kSample).status, 0);
  // Each control is asked before and after its drawing, because it may already have been given
  // pictures by the time the script starts. Only the difference is checked.
  const std::string script = "a: pictures\nb: pictures\na: call Draw " + std::to_string(kDrawsA) +
                             "\nb: call Draw " + std::to_string(kDrawsB) +
                             "\na: pictures\nb: pictures\nquit\n";
  Outcome run = RunHost(
      sandbox, "page --control a=Sample.Control.1 --control b=Sample.Control.1 --script -", script);
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::vector<long>> counts;
  // The first group is the control's name and the second its count. The whole line must match, so
  // the results of the Draw calls are skipped.
  const std::regex answer("\\{\"control\":\"([ab])\",\"pictures\":([0-9]+)\\}");
  for (const std::string& line : run.out) {
    std::smatch match;
    if (std::regex_match(line, match, answer)) counts[match[1]].push_back(std::stol(match[2]));
  }
  // Indexing the map makes an empty list for a name that never answered, so this check fails
  // cleanly before the two entries are read.
  ASSERT_EQ(counts["a"].size(), 2u) << run.err;
  ASSERT_EQ(counts["b"].size(), 2u) << run.err;
  EXPECT_EQ(counts["a"][1] - counts["a"][0], kDrawsA);
  EXPECT_EQ(counts["b"][1] - counts["b"][0], kDrawsB);
}

// A page of one control takes today's scripts unchanged (lines without a name go to it);
// a page that names no control, a control twice or a bad name does not start.
TEST(ControlHostPage, OneControlTakesNamelessLinesAndBadPagesAreRefused) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kSample).status, 0);
  // Lines with and without the name are mixed on purpose: both reach the control, and both are
  // answered with its name, even `quit`.
  Outcome one = RunHost(sandbox, "page --control only=Sample.Control.1 --script -",
                        "call Ping\nonly: get Count\nsize 90 70\nquit\n");
  EXPECT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> expected = {
      R"({"control":"only","event":"Pinged","args":[1,"pong"]})",
      R"({"control":"only","call":"Ping","result":true})",
      R"({"control":"only","get":"Count","value":1})",
      R"({"control":"only","size":[90,70]})",
      R"({"control":"only","quit":true})",
  };
  EXPECT_EQ(one.out, expected);

  // In turn: no control at all, the same name twice, a name holding the colon that ends a name in
  // script lines, `--param` with two controls on the page, and a cell size with only one number.
  const char* const kRefused[] = {
      "page",
      "page --control a=Sample.Control.1 --control a=Sample.Control.1",
      "page --control a:b=Sample.Control.1",
      "page --control a=Sample.Control.1 --control b=Sample.Control.1 --param Count=1",
      "page --control a=Sample.Control.1 --cell 10",
  };
  for (const char* arguments : kRefused) {
    Outcome refused = RunHost(sandbox, arguments);
    EXPECT_EQ(refused.status, 2) << arguments;
    EXPECT_TRUE(refused.out.empty()) << arguments;
  }
  // This page is well formed and fails only when its control is looked up, so the status is 1 and
  // not 2, as for a single run.
  EXPECT_EQ(RunHost(sandbox, "page --control a=No.Such.Control.1").status, 1);
}

}  // namespace
