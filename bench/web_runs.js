// web_runs.js NATIVE_BUILD WEB_DIR: the web module's in-process runs against
// the native explorer's, on the same searches: every timer seed (-rs 0 to
// 65535) of a few programs on one worker, each side timed by the explorer
// itself (its report's seconds). Also the cost of one bobbin.run call, the
// timeline recorded, against a native process of the same program.
"use strict";
const {spawnSync} = require("child_process");
const path = require("path");

const [nativeBuild, webDir] = process.argv.slice(2).map((p) => path.resolve(p));
const {loadBobbin} = require(path.join(webDir, "bobbin.js"));
const targets = ["1", "3", "counter", "philosophers", "readers_writers"];

function nativeSeeds(target) {
  const run = spawnSync(path.join(nativeBuild, "bobbin-explore"),
                        [target, "--seeds", "--jobs", "1", "--json"], {encoding: "utf8"});
  return JSON.parse(run.stdout);
}

async function main() {
  const bobbin = await loadBobbin();
  console.log("| target | runs | native s | native runs/s | web s | web runs/s | web / native |");
  console.log("|---|---:|---:|---:|---:|---:|---:|");
  for (const target of targets) {
    const native = nativeSeeds(target);
    const web = (await bobbin.explore({program: target, args: ["--seeds"]})).report;
    const rate = (report) => report.runs / report.seconds;
    console.log(`| ${target} | ${web.runs} | ${native.seconds.toFixed(2)} | ` +
                `${rate(native).toFixed(0)} | ${web.seconds.toFixed(2)} | ${rate(web).toFixed(0)} | ` +
                `${(native.seconds > 0 ? web.seconds / native.seconds : 0).toFixed(2)} |`);
  }
  const calls = 200;
  for (const [program, executable] of [["1", "bobbin"], ["philosophers", "programs/philosophers"]]) {
    let start = process.hrtime.bigint();
    for (let i = 0; i < calls; i++)
      await bobbin.run({program, args: ["-rs", String(i)]});
    const web = Number(process.hrtime.bigint() - start) / 1e6 / calls;
    start = process.hrtime.bigint();
    for (let i = 0; i < calls; i++)
      spawnSync(path.join(nativeBuild, executable), ["-rs", String(i)], {input: "1\n"});
    const native = Number(process.hrtime.bigint() - start) / 1e6 / calls;
    console.log(`bobbin.run(${program}) with its timeline: ${web.toFixed(3)} ms a call; ` +
                `a native process of it: ${native.toFixed(3)} ms`);
  }
}

main();
