// compare.js NATIVE_BUILD WEB_DIR: the web module's runs against the native
// programs', byte for byte: the menu program's choices under its flags and
// seeds, the classic programs under seeds, and schedule files replayed,
// both those the native explorer writes and those the web module's own
// runs hand back. Each case compares standard output, standard error and
// the exit status; function addresses, which the traces print and which
// differ between the two machines, are masked.
"use strict";
const {spawnSync} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [nativeBuild, webDir] = process.argv.slice(2).map((p) => path.resolve(p));
const {loadBobbin} = require(path.join(webDir, "bobbin.js"));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "bobbin-web-"));

const mask = (text) => text.replace(/(with func = 0x)[0-9A-Fa-f]+/g, "$1ADDR")
                           .replace(/(In mapcar, about to invoke )[0-9A-Fa-f]+\([0-9A-Fa-f]+\)/g,
                                    "$1ADDR(ADDR)");

function native(command, args, input) {
  const run = spawnSync(command, args, {input: input || "", encoding: "latin1", timeout: 20000});
  // A process ended by a signal has the status a shell would give it.
  const status = run.status !== null ? run.status : 128 + os.constants.signals[run.signal];
  return {output: run.stdout, errors: run.stderr, status};
}

let cases = 0;
const failures = [];
function compare(name, expected, got) {
  cases++;
  for (const part of ["output", "errors", "status"]) {
    const want = typeof expected[part] === "string" ? mask(expected[part]) : expected[part];
    const have = typeof got[part] === "string" ? mask(got[part]) : got[part];
    if (want !== have) {
      failures.push(`${name}: ${part} differs\n--- native\n${String(want).slice(0, 600)}\n` +
                    `--- web\n${String(have).slice(0, 600)}`);
      return;
    }
  }
}

// The web module's text is UTF-8 decoded; the native is read byte by byte:
// both are ASCII for every case here, which the comparison would catch.
async function main() {
  const bobbin = await loadBobbin();
  const menu = path.join(nativeBuild, "bobbin");
  const seeds = [null, "0", "7", "42", "1234", "65535"];
  const withSeed = (args, seed) => (seed === null ? args : args.concat(["-rs", seed]));
  for (const choice of ["1", "2", "3", "4", "5"]) {
    for (const flags of [[], ["-d", "p"], ["-d", "+"], ["-d", "ti"], ["-d", "l"]]) {
      for (const seed of seeds) {
        const args = withSeed(flags, seed);
        const got = await bobbin.run({program: "menu", args, input: choice + "\n"});
        compare(`menu ${choice} ${args.join(" ")}`, native(menu, args, choice + "\n"), got);
      }
    }
  }
  const programs = bobbin.programs().filter((p) => p.kind === "program");
  const webSchedules = [];
  for (const {name} of programs) {
    const executable = path.join(nativeBuild, "programs", name);
    for (const seed of [null, "3", "7", "99"]) {
      const args = withSeed([], seed);
      const got = await bobbin.run({program: name, args});
      compare(`${name} ${args.join(" ")}`, native(executable, args), got);
      if (seed === "7")
        webSchedules.push({name, text: got.schedule});
    }
  }
  // Schedules: each replayed natively by the explorer and in the module.
  const explorer = path.join(nativeBuild, "bobbin-explore");
  const replay = async (name, text) => {
    const file = path.join(scratch, name.replace(/[^A-Za-z0-9_]/g, "_") + ".schedule");
    fs.writeFileSync(file, text);
    const got = await bobbin.run({schedule: text});
    const want = native(explorer, ["--replay", file]);
    compare(name, {output: want.output, errors: "", status: want.status},
            {output: got.output, errors: "", status: got.status});
  };
  for (const {name, text} of webSchedules)
    await replay(`web schedule of ${name} -rs 7`, text);
  for (const name of programs.filter((p) => p.broken).map((p) => p.name)) {
    const file = path.join(scratch, name + ".found");
    native(explorer, [name, "--bounded", "2", "--jobs", "1", "--no-timer-check", "--out", file]);
    if (fs.existsSync(file))
      await replay(`native explorer's schedule of ${name}`, fs.readFileSync(file, "latin1"));
  }
  // The timeline's data, as the native timeline embeds it in its page.
  const timelineTool = path.join(nativeBuild, "bobbin-timeline");
  for (const {name} of programs.slice(0, 6)) {
    const page = path.join(scratch, name + ".html");
    native(timelineTool, [name, "-rs", "7", "-o", page]);
    const html = fs.readFileSync(page, "utf8");
    const embedded = html.slice(html.indexOf('id="run">') + 'id="run">'.length,
                                html.indexOf("</script>", html.indexOf('id="run">')));
    const got = await bobbin.run({program: name, args: ["-rs", "7"]});
    compare(`timeline of ${name} -rs 7`, {output: JSON.stringify(JSON.parse(embedded))},
            {output: JSON.stringify(got.timeline)});
  }
  // The explorer's verdicts: what failed and under which schedule, or what
  // was searched without a failure.
  for (const [name, bound] of [["counter_broken", 2], ["buffer_broken", 2],
                               ["philosophers_broken", 2], ["counter", 1]]) {
    const file = path.join(scratch, name + ".verdict");
    const args = [name, "--bounded", String(bound), "--no-timer-check"];
    const want = native(explorer, args.concat(["--jobs", "1", "--json", "--out", file]));
    const report = JSON.parse(want.output);
    const got = await bobbin.explore({program: name, bound, args: ["--no-timer-check"]});
    const verdict = (r) => JSON.stringify([r.failure, r.message, r.schedule, r.preemptions,
                                           r.runs_to_failure, r.completed_bound,
                                           r.schedules_within_bound, r.coverage]);
    compare(`explore ${name} --bounded ${bound}`,
            {output: verdict(report), status: want.status,
             errors: fs.existsSync(file) ? fs.readFileSync(file, "utf8") : ""},
            {output: verdict(got.report), status: got.status, errors: got.schedule});
  }
  // The list of programs is the native build's, and what the module
  // refuses it answers, going on afterwards as before.
  const builtPrograms = fs.readdirSync(path.join(nativeBuild, "programs"))
      .filter((name) => fs.statSync(path.join(nativeBuild, "programs", name)).isFile() &&
                        (fs.statSync(path.join(nativeBuild, "programs", name)).mode & 0o111));
  compare("the programs listed",
          {output: ["1", "2", "3", "4"].concat(builtPrograms.sort()).join(" ")},
          {output: bobbin.programs().filter((p) => p.kind === "menu").map((p) => p.name)
                       .concat(programs.map((p) => p.name).sort()).join(" ")});
  const refused = await bobbin.explore({program: "counter", args: ["--seed", "x"]});
  const wantRefused = native(explorer, ["counter", "--seed", "x"]);
  compare("a refused search", {output: wantRefused.errors, status: wantRefused.status},
          {output: refused.text, status: refused.status});
  const unknown = await bobbin.run({program: "no_such_program"});
  compare("an unknown program", {output: "", status: 2}, {output: unknown.output,
                                                           status: unknown.status});
  compare("a run after them", native(menu, [], "1\n"),
          await bobbin.run({program: "1"}));
  fs.rmSync(scratch, {recursive: true, force: true});
  for (const failure of failures)
    console.log(failure + "\n");
  console.log(`${cases} cases compared, ${failures.length} differ`);
  process.exit(failures.length === 0 && cases > 0 ? 0 : 1);
}

main().catch((error) => {
  console.log(error && error.stack || error);
  process.exit(1);
});
