// The Accelerator commands that change the machine: the installer's
// download from a loopback HTTPS server, the install with a stand-in signer
// check and elevated runner, service control through a scripted service
// manager on a manual clock, and cache clearing with a stand-in Accelerator.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "accelerator/admin_password.hpp"
#include "accelerator/clear.hpp"
#include "accelerator/download.hpp"
#include "accelerator/install.hpp"
#include "accelerator/machine.hpp"
#include "accelerator/machine_status.hpp"
#include "accelerator/parts.hpp"
#include "accelerator/service.hpp"
#include "accelerator/status.hpp"
#include "accelerator/windows_quoting.hpp"
#include "kpm-core/accelerator/clear.hpp"
#include "kpm-core/accelerator/download.hpp"
#include "kpm-core/accelerator/install_options.hpp"
#include "kpm/tests/kpm_fixture.hpp"
#include "platform/unique_fd.hpp"
#include "records/records.hpp"
#include "runtime/clock.hpp"
#include "test-support/http_server.hpp"
#include "test-support/https_server.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace acc = orvane::accelerator;
namespace core = kpm_core::accelerator;
namespace ba = boundary::accelerator;
using Outcome = platform::ElevatedOutcome;

// A bare member without enclosing braces, so that a test can place it alone or in front of other
// members inside the section that write_section wraps.
constexpr std::string_view terms = R"("termsAccepted":{"at":"2026-01-02T03:04:05Z","version":"1.5.137","terms":[]})";
// Long enough for the rule of 8 to 128 characters, and looked for afterwards in the options file,
// the kept password and the log.
constexpr std::string_view password = "Pw-4zKq9mXv2";

// A loopback port that keeps answering probes however loaded the machine is:
// the kernel completes each connection into a deep backlog that nobody
// accepts, so no thread of the test has to run for a probe to succeed.
class AnsweringPort {
 public:
  // The port in addr stays 0, so the kernel picks a free one and tests that run side by side do
  // not collide.
  AnsweringPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The order matters: the chosen port is known only after bind, and getsockname writes it into
    // addr, where port_ is read from. In the restart test service_job makes 41 probes, 40 after
    // the stop and one after the start, well below the 512 pending connections asked for.
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_.get(), 512) != 0 || ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(addr.sin_port);
  }
  std::uint16_t port() const { return port_; }

 private:
  platform::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// Replaces the outside world piece by piece: a loopback server for the download, a scripted
// service manager, a runner that only records and a signer check that names Unity. A test changes
// one piece, such as verify_signer or on_run, and runs a command. The machine is shared by
// pointer, so the next command sees the change.
struct AcceleratorMachine : KpmFixture {
  test_support::HttpsServer cdn{env.root() / "tls"};
  std::shared_ptr<platform::ScriptedServiceControl> services = std::make_shared<platform::ScriptedServiceControl>();
  std::shared_ptr<acc::Machine> machine = std::make_shared<acc::Machine>();
  std::shared_ptr<acc::VersionCache> versions = std::make_shared<acc::VersionCache>();
  // Guards runs, which the runner appends to and the test reads. on_run has no guard, so a test
  // may replace it only between commands.
  std::mutex runs_mutex;
  std::vector<std::vector<std::string>> runs;
  // By default a run ends with code 0 and puts nothing in place, which an unattended install
  // reports as finished and not as installed.
  std::function<Outcome(const std::vector<std::string>&)> on_run = [](const auto&) {
    return Outcome{Outcome::Kind::Exited, 0, {}};
  };
  // Where a download is expected to land, and where a test writes a file of its own to skip the
  // download. The name comes from installer_url, although the bytes come from the loopback server.
  fs::path installer = kpm_home / "cache" / "accelerator" / core::installer_file_name(core::installer_url);
  fs::path install = env.root() / "accel-bin";
  fs::path storage = env.root() / "accel-data";

  // Both variables point into the test's own root, so that what is found or written through them
  // stays there. The tmp folder must exist before an install makes its options folder inside it.
  AcceleratorMachine() {
    env.set("ProgramData", (env.root() / "ProgramData").string());
    env.set("TMPDIR", (env.root() / "tmp").string());
    fs::create_directories(env.root() / "tmp");
    machine->services = services;
    platform::Elevation::Options elevated;
    elevated.runner = [this](const std::vector<std::string>& argv) {
      {
        // The lock covers just the append. on_run is called after its release, so a callback may
        // call elevated_runs() without a deadlock.
        std::lock_guard lock(runs_mutex);
        runs.push_back(argv);
      }
      return on_run(argv);
    };
    elevated.is_root = true;
    machine->elevation = platform::Elevation(std::move(elevated));
    machine->verify_signer = [](const fs::path&) -> orvane_ipc::identity::SignerCheck {
      return std::string("Unity Technologies ApS");
    };
    machine->installer.url = cdn.url(std::string(core::installer_path));
    machine->installer.host = "127.0.0.1";
    // The test server has a certificate authority of its own, which the client has to be told
    // about before the HTTPS download can pass its certificate check.
    machine->installer.client.extra_ca_file = cdn.ca_file().string();
    // A system where the launcher runs Unity's installer itself.
    machine->can_install_here = true;
  }
  acc::AcceleratorParts parts() const { return {machine, versions}; }

  std::string quoted(const fs::path& p) { return records::to_text(p.string()).value(); }
  // Doubled braces are literal ones in the format string, so the argument ends up inside the
  // accelerator object. An empty argument gives a launcher with no projects and an empty section.
  void write_section(std::string_view accelerator) {
    write_config(fmt::format(R"({{"launcher":{{"projects":[],"accelerator":{{{}}}}}}})", accelerator));
  }
  // Returns a copy made under the lock, so the caller can compare it while the runner is free to
  // add more.
  std::vector<std::vector<std::string>> elevated_runs() {
    std::lock_guard lock(runs_mutex);
    return runs;
  }
  // The Accelerator's program (given arguments, it answers with the fourth
  // and appends them all to calls.log) and its configuration with the
  // protobuf port.
  void install_stand_in(std::uint16_t protobuf_port) {
    // In a call such as "cache delete-namespace ADDRESS minemetadata" the fourth argument is the
    // namespace. The spaces around the echoed text are there to be trimmed: the clear test expects
    // the line without them.
    test_support::write_file(
        install / "unity-accelerator",
        fmt::format("#!/bin/sh\n[ $# -eq 0 ] && exit 0\necho \"  deleted $4  \"\necho \"$*\" >> '{}'\n",
                    (env.root() / "calls.log").string()));
    // The script needs its execute bit, because the clear command starts it as a program.
    fs::permissions(install / "unity-accelerator", fs::perms::owner_all);
    test_support::write_file(storage / "unity-accelerator.cfg", fmt::format(R"({{"ProtobufPort":{}}})", protobuf_port));
  }
  // The command line carries the program's path and, after --persist, the storage folder. The
  // service test depends on this, as its preferences section is empty and names neither.
  void add_service() {
    services->set_state("unity-accelerator", platform::ServiceState::Running);
    services->set_exec_start("unity-accelerator",
                             (install / "unity-accelerator").string() + " --persist " + storage.string());
  }
  // Keeps only starts and stops, so that the counts and the order compared in the tests are about
  // actions and not about other recorded calls.
  std::vector<std::string> service_actions() {
    std::vector<std::string> out;
    for (const auto& c : services->calls())
      if (c.starts_with("start ") || c.starts_with("stop ")) out.push_back(c);
    return out;
  }
  // The server takes a port and is destroyed on return, so nothing of the test listens at the
  // number that comes back.
  static std::uint16_t closed_port() {
    test_support::HttpServer gone;
    return static_cast<std::uint16_t>(gone.port());
  }
  // Folds both outcomes into one string, the value as JSON or the message after "error: ", so that
  // a single comparison covers success and failure and shows either one when it does not match.
  template <class T>
  std::string text(const std::expected<T, std::string>& result) {
    return result ? records::to_text(*result).value() : "error: " + result.error();
  }
  // value() throws on JSON that does not parse, so a mistake in a test's request ends that test at
  // once.
  ba::InstallRequest request(std::string_view json) { return records::from_text<ba::InstallRequest>(json).value(); }
};

TEST_F(AcceleratorMachine, DownloadNeedsTheTermsThenShowsTheFileUnsigned) {
  cdn.route("GET", std::string(core::installer_path), [](const test_support::HttpRequest&) {
    test_support::HttpResponse r;  // a program, so sent as it is: its length is the total
    r.body = std::string(5000, 'i');
    return r;
  });
  write_section("");
  auto refused = run(acc::download_command(state->events(), *rt, machine));
  EXPECT_EQ(text(refused), "error: Accept Unity's terms for the Accelerator first.");
  // The route is already in place, so a count of 0 shows that the refusal came before any request,
  // and the absent folder that nothing was prepared on disk either.
  EXPECT_EQ(cdn.request_count(), 0u);
  EXPECT_FALSE(fs::exists(installer.parent_path()));

  write_section(terms);
  machine->verify_signer = [](const fs::path& p) { return orvane_ipc::identity::verify_file_signer(p); };
  auto done = run(acc::download_command(state->events(), *rt, machine));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(text(done), fmt::format(R"({{"path":{},"bytes":5000,"signature":{{"state":"unsigned","signer":null,)"
                                    R"("reason":"the file is not signed","unity":false}}}})",
                                    quoted(installer)));
  const auto progress = events("accelerator-progress");
  ASSERT_FALSE(progress.empty());
  // Only the last report is compared, since how many come before it depends on how the body
  // arrives.
  EXPECT_EQ(progress.back(), R"({"done":5000,"total":5000})");
  EXPECT_TRUE(events("accelerator-changed").empty());

  // Nothing here can prove Unity signed it, so it is never run.
  auto install = run(acc::install(state->events(), *rt, config_lock(), parts(), request(R"({"mode":"interactive"})")));
  EXPECT_EQ(text(install), R"({"status":"unverified","reason":"the file is not signed"})");
  EXPECT_TRUE(elevated_runs().empty());
}

// Here the launcher never runs Unity's installer: the download is not
// judged by a signer nobody asks for, the status says so, and the install
// answers the command a user runs.
TEST_F(AcceleratorMachine, OnThisSystemTheInstallerIsTheUsersToRun) {
  // Takes the value a fresh Machine has on this system in place of the fixture's true. The status
  // further down confirms that it is false.
  machine->can_install_here = acc::Machine().can_install_here;
  cdn.route("GET", std::string(core::installer_path),
            [](const test_support::HttpRequest&) { return test_support::HttpResponse::text("#!/bin/sh\n"); });
  write_section(terms);
  auto done = run(acc::download_command(state->events(), *rt, machine));
  ASSERT_TRUE(done) << done.error();
  // The fixture's signer check would have named Unity here, so Unchecked shows that its answer was
  // not used.
  EXPECT_EQ(done->signature.state, ba::SignatureState::Unchecked);
  EXPECT_FALSE(done->signature.unity);
  EXPECT_EQ(installer.extension(), ".run");

  // A light status is enough, because the fields compared here come from the machine and the
  // installer's path.
  auto view = run(acc::status(*rt, true, parts()));
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->platform, "linux");
  EXPECT_FALSE(view->can_install_here);
  EXPECT_EQ(view->installer_path, installer.string());

  // The mode makes no difference to the answer, and the unattended request gets it even without a
  // password.
  for (const char* mode : {R"({"mode":"interactive"})", R"({"mode":"unattended","adminUsername":"ops"})"}) {
    EXPECT_EQ(text(run(acc::install(state->events(), *rt, config_lock(), parts(), request(mode)))),
              fmt::format(R"({{"status":"unsupported","command":"sudo '{}' --mode text"}})", installer.string()))
        << mode;
  }
  EXPECT_TRUE(elevated_runs().empty());
  EXPECT_TRUE(events("accelerator-changed").empty());
}

// Follows one unattended install from request to cleanup. The options file exists only during the
// run, so its modes, its place and its text are examined inside on_run and kept in locals for the
// checks afterwards.
TEST_F(AcceleratorMachine, UnattendedInstallHandsOverAPrivateOptionsFile) {
  write_section(terms);
  test_support::write_file(installer, "MZ");
  fs::path options_file;
  std::string seen;
  on_run = [&](const std::vector<std::string>& argv) {
    options_file = argv.back();
    struct stat file{}, folder{};
    // lstat does not follow links, so the modes are those of the file and folder themselves.
    // Masking with 07777 drops the file type and leaves the permission bits: 0600 for the file and
    // 0700 for its folder.
    EXPECT_EQ(::lstat(options_file.c_str(), &file), 0);
    EXPECT_EQ(::lstat(options_file.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_TRUE(options_file.parent_path().filename().string().starts_with("orvane-accelerator-"));
    EXPECT_EQ(options_file.parent_path().parent_path(), env.root() / "tmp");
    seen = test_support::read_file(options_file);
    return Outcome{Outcome::Kind::Exited, 0, {}};
  };
  // The storage folder and the user name are sent with spaces around them, and the options file is
  // expected to hold both without.
  auto done =
      run(acc::install(state->events(), *rt, config_lock(), parts(),
                       request(fmt::format(R"({{"mode":"unattended","storageDir":"  {}  ","adminUsername":" ops ",)"
                                           R"("adminPassword":"{}","usageStatistics":false}})",
                                           storage.string(), password))));
  ASSERT_TRUE(done) << done.error();
  // The answer is finished, with the exit code, and not installed, because on_run put no
  // Accelerator in place.
  EXPECT_TRUE(
      text(done).starts_with(R"({"status":"finished","exitCode":0,"view":{"platform":"linux","canInstallHere":true,)"))
      << text(done);
  const auto ran = elevated_runs();
  ASSERT_EQ(ran.size(), 1u);
  std::vector<std::string> expected{installer.string()};
  // The arguments come from installer_args with the path seen during the run, as the temporary
  // folder's name is not known beforehand. Equality also shows that the password is not among
  // them.
  for (auto& a : core::installer_args(options_file)) expected.push_back(a);
  EXPECT_EQ(ran[0], expected);
  EXPECT_EQ(seen, fmt::format("storage-dir={}\nadmin-username=ops\nadmin-password={}\ntls-config=none\n"
                              "enable-cdp=false\naction-on-existing-install-found=reconfigure\n",
                              storage.string(), password));
  // The folder held the password in plain text, so it has to be gone once the run is over.
  EXPECT_FALSE(fs::exists(options_file.parent_path()));
  // The run is recorded and the password kept, though nothing was found.
  const auto saved = records::parse(read_config()).value();
  const records::Value* section = saved.find("launcher")->find("accelerator");
  EXPECT_EQ(records::to_text(*section->find("storageDir")).value(), quoted(storage));
  EXPECT_EQ(records::to_text(*section->find("adminUsername")).value(), R"("ops")");
  EXPECT_EQ(acc::read_admin_password(), std::string(password));
  EXPECT_EQ(logs.find("accelerator: installer finished but nothing was found").size(), 1u);
  EXPECT_TRUE(events("accelerator-changed").empty());
  // The password went through the request, the options file and the store, and must not have
  // reached the log on the way.
  expect_not_logged({password});
}

// Goes through the ways an install can end, from a missing download to an installed Accelerator.
// The order counts: the cases that must change nothing come first and are compared with one
// snapshot of the preferences, and the successful run comes last because it alone writes to them.
TEST_F(AcceleratorMachine, InstallOutcomes) {
  write_section(fmt::format(R"({},"installDir":{})", terms, quoted(install)));
  const std::string before = read_config();
  const std::string unattended =
      fmt::format(R"({{"mode":"unattended","adminUsername":"ops","adminPassword":"{}"}})", password);

  // Not downloaded yet: nothing runs.
  EXPECT_EQ(text(run(acc::install(state->events(), *rt, config_lock(), parts(), request(unattended)))),
            R"({"status":"notDownloaded"})");
  test_support::write_file(installer, "MZ");

  // Each row gives a request, what the runner answers, the expected text and the number of
  // elevated runs. Rows with 0 runs are refused for their input before the runner is reached, so
  // their outcome is left empty.
  const struct {
    std::string request;
    Outcome outcome;
    std::string answer;
    std::size_t runs;
  } refusals[] = {
      {unattended, {Outcome::Kind::Cancelled, 0, {}}, R"({"status":"cancelled"})", 1},
      {unattended,
       {Outcome::Kind::Failed, 0, "could not start x: No such file or directory"},
       "error: could not start x: No such file or directory",
       1},
      {R"({"mode":"unattended","adminUsername":"a b","adminPassword":"Pw-4zKq9mXv2"})",
       {},
       "error: the dashboard user name is letters, digits, `_`, `.`, `-` or `@`, up to 64 characters",
       0},
      {R"({"mode":"Unattended","adminUsername":"ops","adminPassword":"short"})",
       {},
       "error: the dashboard password is 8 to 128 characters with no line breaks",
       0},
  };
  // Clearing runs first makes the count belong to this row alone. No command is active at that
  // point, so the lock is not needed.
  for (const auto& c : refusals) {
    runs.clear();
    on_run = [&](const auto&) { return c.outcome; };
    EXPECT_EQ(text(run(acc::install(state->events(), *rt, config_lock(), parts(), request(c.request)))), c.answer)
        << c.request;
    EXPECT_EQ(elevated_runs().size(), c.runs) << c.request;
    // A refused or failed install must leave no trace: the preferences stay as they were, byte for
    // byte, and no password is kept.
    EXPECT_EQ(read_config(), before) << c.request;
    EXPECT_FALSE(acc::read_admin_password());
  }
  // A name that is only part of Unity's is refused, while the later check with the same name in
  // other letter case is accepted. The comparison ignores case but wants the whole name.
  machine->verify_signer = [](const fs::path&) -> orvane_ipc::identity::SignerCheck {
    return std::string("Unity Tech");
  };
  runs.clear();
  EXPECT_EQ(text(run(acc::install(state->events(), *rt, config_lock(), parts(), request(unattended)))),
            R"({"status":"unverified","reason":"signed by Unity Tech, not Unity"})");
  EXPECT_TRUE(elevated_runs().empty());

  // Interactive: no arguments and no options file; the installer that puts
  // the Accelerator in place ends "installed", whatever its exit code.
  machine->verify_signer = [](const fs::path&) -> orvane_ipc::identity::SignerCheck {
    return std::string("UNITY TECHNOLOGIES ApS");
  };
  runs.clear();
  // The runner acts as the installer by writing the program and its configuration, which the
  // install then finds. The exit code is not 0 on purpose, to show that finding the Accelerator
  // decides the answer.
  on_run = [&](const auto&) {
    install_stand_in(closed_port());
    return Outcome{Outcome::Kind::Exited, 3010, {}};
  };
  auto installed =
      run(acc::install(state->events(), *rt, config_lock(), parts(), request(R"({"mode":"interactive"})")));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(text(installed).starts_with(R"({"status":"installed","view":{)")) << text(installed);
  EXPECT_EQ(elevated_runs(), (std::vector<std::vector<std::string>>{{installer.string()}}));
  // One event in the whole test: the refusals before this run sent none.
  EXPECT_EQ(events("accelerator-changed").size(), 1u);
  const auto saved = records::parse(read_config()).value();
  // A successful install also switches the integration on, although the section written at the
  // start did not mention it.
  EXPECT_EQ(records::to_text(*saved.find("launcher")->find("accelerator")->find("enabled")).value(), "true");
  EXPECT_FALSE(acc::read_admin_password());
}

// Covers the order of the checks, the wait for the port and the failures of a restart. The clock
// is manual, so the 40 pauses of 250 ms take hardly any real time.
TEST_F(AcceleratorMachine, ServiceActionsWaitForThePortOnTheClock) {
  write_section("");
  // The word is unknown here too, but the missing service is reported, as it is checked first. The
  // same call after add_service complains about the word.
  EXPECT_EQ(text(run(acc::service_command(state->events(), *rt, runtime::SystemClock::instance(), parts(), "bogus"))),
            "error: The Accelerator's Windows service was not found.");

  AnsweringPort agent;  // the protobuf port keeps answering
  install_stand_in(agent.port());
  add_service();
  EXPECT_EQ(text(run(acc::service_command(state->events(), *rt, runtime::SystemClock::instance(), parts(), "bogus"))),
            "error: unknown service action `bogus`");

  runtime::ManualClock clock;
  std::atomic<bool> finished{false};
  std::atomic<int> pauses{0};
  // run() blocks the test's thread until the command is done, so a second thread has to move the
  // clock. Each step is exactly one pause long and is taken only while someone sleeps, which makes
  // the number of steps equal to the number of rounds waited.
  std::thread advancing([&] {
    while (!finished) {
      if (clock.sleepers() > 0) {
        clock.advance(acc::port_wait_pause);
        ++pauses;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  auto restarted = run(acc::service_command(state->events(), *rt, clock, parts(), "restart"));
  finished = true;
  // Joined before the assertion, because leaving the test with a joinable thread would end the
  // whole process.
  advancing.join();
  ASSERT_TRUE(restarted) << restarted.error();
  // The stop's port never fell silent: 40 rounds, then on; the start's answered at once.
  EXPECT_EQ(pauses.load(), acc::port_wait_rounds);
  EXPECT_EQ(service_actions(), (std::vector<std::string>{"stop unity-accelerator", "start unity-accelerator"}));
  EXPECT_EQ(events("accelerator-changed").size(), 1u);
  ASSERT_TRUE(restarted->service);
  EXPECT_EQ(restarted->service->name, "unity-accelerator");

  const struct {
    std::string call;
    Outcome outcome;
    std::string error;
  } failures[] = {
      {"stop unity-accelerator", {Outcome::Kind::Exited, 5, {}}, "sc stop failed with code 5"},
      {"stop unity-accelerator", {Outcome::Kind::Cancelled, 0, {}}, "The administrator prompt was dismissed."},
      {"stop unity-accelerator",
       {Outcome::Kind::Failed, 0, "systemctl ended by signal 9"},
       "systemctl ended by signal 9"},
  };
  // Each failure is scripted for the stop of a restart. Nobody advances the clock any more, and
  // nobody has to: a failed action returns before the port wait begins. The action count grows by
  // exactly one, the stop itself.
  for (const auto& f : failures) {
    const std::size_t actions = service_actions().size();
    services->script(f.call, f.outcome);
    EXPECT_EQ(text(run(acc::service_command(state->events(), *rt, clock, parts(), "restart"))), "error: " + f.error);
    EXPECT_EQ(service_actions().size(), actions + 1) << "a failed stop starts nothing";
  }
  // Still the one event from the successful restart.
  EXPECT_EQ(events("accelerator-changed").size(), 1u);
}

// Clearing by namespace goes through the Accelerator's own program, which needs an installation
// and an answering port. The test adds these one at a time and checks the error at each stage
// before the clear that works.
TEST_F(AcceleratorMachine, NamespaceClearAsksTheRunningAccelerator) {
  test_support::UnityProject project(env.root() / "projects" / "P");
  std::string settings(test_support::UnityProject::stock_editor_settings);
  // The 15 characters replaced are exactly "Prefix: default". Should the stock settings no longer
  // contain them, find gives npos and replace throws, so the test cannot pass on unchanged
  // settings.
  settings.replace(settings.find("Prefix: default"), 15, "Prefix: mine");
  project.editor_settings(settings);
  // The linked entry points at a folder that does not exist. Its prefix still counts, because it
  // is taken from the preferences and not from the project.
  write_config(fmt::format(R"({{"launcher":{{"projects":[{}],"accelerator":{{"installDir":{},"storageDir":{},)"
                           R"("linked":{{"/gone":{{"endpoint":"e:1","namespacePrefix":"linked"}}}}}}}}}})",
                           quoted(project.path()), quoted(install), quoted(storage)));
  ba::ClearRequest clear;
  clear.scope = ba::ClearScope::Metadata;
  EXPECT_EQ(text(run(acc::clear_command(state->events(), *rt, parts(), clear))),
            "error: No Unity Accelerator is installed on this machine.");

  // Installed but not answering: the program is in place, yet nothing listens on its configured
  // port. The absent calls.log shows that the program was not asked to clear anything.
  install_stand_in(closed_port());
  EXPECT_EQ(text(run(acc::clear_command(state->events(), *rt, parts(), clear))),
            "error: The Accelerator is not running, so its cache cannot be cleared by namespace. Start it first.");
  EXPECT_FALSE(fs::exists(env.root() / "calls.log"));

  test_support::HttpServer agent;
  install_stand_in(static_cast<std::uint16_t>(agent.port()));
  clear.prefixes = std::vector<std::string>{};  // as good as none: every known prefix
  auto cleared = run(acc::clear_command(state->events(), *rt, parts(), clear));
  ASSERT_TRUE(cleared) << cleared.error();
  // The prefixes come in a fixed order: those of linked entries, then those found in the projects'
  // own settings, then the default one. The metadata scope appends its word to each, so "mine"
  // becomes "minemetadata".
  EXPECT_EQ(cleared->namespaces, (std::vector<std::string>{"linkedmetadata", "minemetadata", "defaultmetadata"}));
  EXPECT_TRUE(cleared->deleted_dirs.empty());
  EXPECT_EQ(cleared->output,
            "> delete-namespace linkedmetadata\ndeleted linkedmetadata\n"
            "> delete-namespace minemetadata\ndeleted minemetadata\n"
            "> delete-namespace defaultmetadata\ndeleted defaultmetadata\n");
  const std::string address = fmt::format("127.0.0.1:{}", agent.port());
  EXPECT_EQ(test_support::read_file(env.root() / "calls.log"),
            fmt::format("cache delete-namespace {0} linkedmetadata\ncache delete-namespace {0} minemetadata\n"
                        "cache delete-namespace {0} defaultmetadata\n",
                        address));
  // The two refused clears sent no event, so the single one belongs to the clear that worked.
  EXPECT_EQ(events("accelerator-changed").size(), 1u);
  EXPECT_TRUE(elevated_runs().empty());
}

// Removing the whole cache works on folders and not through the running program, so it goes ahead
// although the port is closed. It needs the service, which is stopped for the removal and started
// again.
TEST_F(AcceleratorMachine, WholeCacheClearIsOneElevatedRunWithArgumentsOnly) {
  write_section(fmt::format(R"("installDir":{},"storageDir":{})", quoted(install), quoted(storage)));
  install_stand_in(closed_port());
  add_service();
  // Only this cache folder is created, so it is the only one expected in the answer and in the
  // arguments.
  fs::create_directories(storage / "CacheDB" / "inner");
  ba::ClearRequest clear;  // everything
  auto cleared = run(acc::clear_command(state->events(), *rt, parts(), clear));
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(cleared->deleted_dirs, (std::vector<std::string>{(storage / "CacheDB").string()}));
  EXPECT_EQ(cleared->output, "The cache folders were removed and the service restarted.");
  EXPECT_TRUE(cleared->namespaces.empty());
  // After sh -c SCRIPT the next word becomes $0 and the rest $1, $2 and so on. The service name
  // and the folder thus reach the script as data, and a space or quote in them is not parsed as
  // shell code.
  EXPECT_EQ(elevated_runs(), (std::vector<std::vector<std::string>>{{"/bin/sh", "-c", std::string(core::clear_script),
                                                                     "orvane-accelerator-clear", "unity-accelerator",
                                                                     (storage / "CacheDB").string()}}));

  // From here the runs fail, first with an exit code and then by a dismissed prompt. Each has its
  // own message, and the event count stays at the one from the successful clear.
  on_run = [](const auto&) { return Outcome{Outcome::Kind::Exited, 1, {}}; };
  EXPECT_EQ(text(run(acc::clear_command(state->events(), *rt, parts(), clear))),
            "error: PowerShell exited with code 1 while clearing the cache.");
  on_run = [](const auto&) { return Outcome{Outcome::Kind::Cancelled, 0, {}}; };
  EXPECT_EQ(text(run(acc::clear_command(state->events(), *rt, parts(), clear))),
            "error: The administrator prompt was dismissed.");
  EXPECT_EQ(events("accelerator-changed").size(), 1u);

  // A cache folder that became a link is not handed to the elevated run.
  runs.clear();
  // With the folder replaced by a link, no cache folder is left to remove. The command then turns
  // to clearing by namespace, and the closed port stops it there, which explains the message.
  fs::remove_all(storage / "CacheDB");
  fs::create_directories(env.root() / "elsewhere");
  fs::create_directory_symlink(env.root() / "elsewhere", storage / "CacheDB");
  EXPECT_EQ(text(run(acc::clear_command(state->events(), *rt, parts(), clear))),
            "error: The Accelerator is not running, so its cache cannot be cleared by namespace. Start it first.");
  EXPECT_TRUE(elevated_runs().empty());
}

// Pure string functions, so no fixture is needed and the Windows quoting can be tested on this
// system as well.
TEST(AcceleratorQuoting, WindowsArgumentsAndPowerShellLiterals) {
  // Quotes are added only for an empty argument or one with a space, tab or quote. Inside them,
  // backslashes are doubled when a quote follows, be it the closing one: a folder ending in one
  // backslash ends in two. Without quotes a trailing backslash stays single, as the last row
  // shows.
  const std::pair<std::string, std::string> args[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {R"(C:\Program Files\Unity)", R"("C:\Program Files\Unity")"},
      {R"(C:\with space\)", R"("C:\with space\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {"tab\there", "\"tab\there\""},
      {R"(no\space\)", R"(no\space\)"},
  };
  for (const auto& [in, out] : args) EXPECT_EQ(acc::quote_arg(in), out) << in;

  // In a single-quoted PowerShell literal the one character that needs care is the quote itself,
  // written twice. The script below applies this to each name and path.
  EXPECT_EQ(acc::ps_quote("O'Brien's cache"), "'O''Brien''s cache'");
  EXPECT_EQ(acc::powershell_clear_script("Unity Accelerator", {"C:\\data\\CacheDB", "C:\\it's\\CacheDB2"}),
            "$ErrorActionPreference='Stop'\n"
            "Stop-Service -Name 'Unity Accelerator' -Force\n"
            "Remove-Item -LiteralPath 'C:\\data\\CacheDB','C:\\it''s\\CacheDB2' -Recurse -Force -ErrorAction "
            "SilentlyContinue\n"
            "Start-Service -Name 'Unity Accelerator'\n");
  // UTF-16LE: 61 00 27 00 E9 00, padded to a multiple of four.
  EXPECT_EQ(acc::encoded_command("a'\xC3\xA9"), "YQAnAOkA");
  // Two letters make four bytes, 61 00 62 00. Base64 works in groups of three, so the one byte
  // left over gives two characters and two padding signs.
  EXPECT_EQ(acc::encoded_command("ab"), "YQBiAA==");
  EXPECT_EQ(acc::powershell_parameters("ab"),
            "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand YQBiAA==");
}

}  // namespace
