// bobbin.js -- the web module's way in, for a page, a Web Worker or Node:
//
//   const bobbin = await loadBobbin();          // or loadBobbin({base: "web/"})
//   bobbin.programs();                          // [{name, kind, broken, title}]
//   bobbin.run({program: "1", args: ["-rs", "7"]});
//   bobbin.run({schedule: text});               // a schedule file's run
//   bobbin.explore({program: "counter_broken", bound: 2});
//
// A plain script: it defines loadBobbin on the global object (a page's
// window, a worker's self), or exports it under Node. It loads
// bobbin-web.js and bobbin-web.wasm from the folder it was loaded from,
// or from options.base. Every call runs to its end before it returns: a
// page keeps the module in a worker, so that a long search does not hold
// up the page.
(function (global) {
  "use strict";

  const isNode = typeof process === "object" && process.versions != null &&
                 process.versions.node != null && typeof window === "undefined";

  // Where this script came from: the folder of the module's two files.
  const scriptBase = (function () {
    if (isNode)
      return __dirname + "/";
    if (typeof document !== "undefined" && document.currentScript)
      return document.currentScript.src.replace(/[^/]*$/, "");
    if (typeof self !== "undefined" && self.location)
      return String(self.location.href).replace(/[^/]*$/, "");
    return "";
  })();

  // The answer's parts, as web/api.cc numbers them.
  const Out = 0, Err = 1, Picture = 2, ScheduleText = 3, Programs = 4;

  function loadFactory(base) {
    if (isNode)
      return Promise.resolve(require(base + "bobbin-web.js"));
    if (typeof global.createBobbinModule === "function")
      return Promise.resolve(global.createBobbinModule);
    if (typeof importScripts === "function") {
      importScripts(base + "bobbin-web.js");
      return Promise.resolve(global.createBobbinModule);
    }
    return new Promise(function (resolve, reject) {
      const script = document.createElement("script");
      script.src = base + "bobbin-web.js";
      script.onload = function () { resolve(global.createBobbinModule); };
      script.onerror = function () { reject(new Error("cannot load " + script.src)); };
      document.head.appendChild(script);
    });
  }

  function compileWasm(base) {
    if (isNode)
      return WebAssembly.compile(require("fs").readFileSync(base + "bobbin-web.wasm"));
    return fetch(base + "bobbin-web.wasm").then(function (response) {
      if (!response.ok)
        throw new Error("cannot load " + base + "bobbin-web.wasm: " + response.status);
      return response.arrayBuffer();
    }).then(function (bytes) { return WebAssembly.compile(bytes); });
  }

  // FunctionNames() reads the module's name section: each function's name
  // by its index, for the timeline's names of the threads' entries.
  function functionNames(compiled) {
    const names = new Map();
    for (const section of WebAssembly.Module.customSections(compiled, "name")) {
      const bytes = new Uint8Array(section);
      let at = 0;
      const uleb = function () {
        let value = 0, shift = 0, byte;
        do {
          byte = bytes[at++];
          value += (byte & 0x7f) * Math.pow(2, shift);
          shift += 7;
        } while (byte & 0x80);
        return value;
      };
      const decoder = new TextDecoder();
      while (at < bytes.length) {
        const kind = bytes[at++];
        const size = uleb();
        const end = at + size;
        if (kind === 1) {  // the functions' names
          for (let count = uleb(); count > 0; count--) {
            const index = uleb();
            const length = uleb();
            names.set(index, decoder.decode(bytes.subarray(at, at + length)));
            at += length;
          }
        }
        at = end;
      }
    }
    return names;
  }

  async function loadBobbin(options) {
    const base = (options && options.base) || scriptBase;
    const [factory, compiled] = await Promise.all([loadFactory(base), compileWasm(base)]);
    const names = functionNames(compiled);
    let instance = null; // the module's instance, made again after a trap
    let trapped = "";

    async function ready() {
      if (instance !== null)
        return instance;
      trapped = "";
      instance = await factory({
        instantiateWasm: function (imports, receive) {
          WebAssembly.instantiate(compiled, imports).then(function (made) {
            receive(made, compiled);
          });
          return {};
        },
        functionNames: names,
        print: function () {},
        printErr: function (text) { trapped += text + "\n"; },
      });
      return instance;
    }

    function answer(part) {
      return instance.UTF8ToString(instance._bobbin_web_answer(part));
    }

    // call() makes one call of the module. An exit of the tool's own (a
    // command line refused) is its answer; a trap (an abort) ends that
    // instance, and the next call gets a new one.
    function call(name, types, values) {
      try {
        instance.ccall(name, null, types, values);
        return null;
      } catch (error) {
        if (error && error.name === "ExitStatus") {
          instance._bobbin_web_exited(error.status);
          return null;
        }
        const said = trapped + String(error && error.message || error);
        instance = null;
        return said;
      }
    }

    await ready();
    instance._bobbin_web_programs();
    const programList = JSON.parse(answer(Programs));

    return {
      // programs() is every program the module holds: the menu's choices
      // "1" to "4" (kind "menu"), then the programs (kind "program"),
      // broken ones marked.
      programs: function () { return programList.map(function (p) { return Object.assign({}, p); }); },

      // run() runs a program once. program: a menu choice "1" to "4" (typed
      // at the menu, as the menu program reads it), "menu" with input, or a
      // program's name; args: the command-line words ("-rs", "7", "-d",
      // "p"); schedule: a schedule file's text to replay instead (it names
      // its program and flags); ticks: the tick budget. It answers what the
      // run printed (output, errors), its exit status, the timeline page's
      // data and the run's schedule as a schedule file's text.
      run: async function (request) {
        await ready();
        const failed = call("bobbin_web_run",
                            ["string", "string", "string", "string", "number"],
                            [String(request.program || ""), (request.args || []).join("\n"),
                             String(request.input || ""), String(request.schedule || ""),
                             request.ticks | 0]);
        if (failed !== null)
          return {output: "", errors: failed, status: 134, timeline: null, schedule: ""};
        const picture = answer(Picture);
        return {
          output: answer(Out),
          errors: answer(Err),
          status: instance._bobbin_web_status(),
          timeline: picture === "" ? null : JSON.parse(picture),
          schedule: answer(ScheduleText),
        };
      },

      // explore() is bobbin-explore's verdict on program: the default
      // search (a mix of strategies within seconds, 10 unless given), or
      // every schedule up to bound preemptions. It answers the verdict
      // ("pass", "fail" or "error"), the explorer's JSON report (what was
      // searched, and what failed), its words for a reader, and the
      // counterexample's schedule file text ("" on a pass).
      explore: async function (request) {
        await ready();
        const words = [String(request.program)];
        if (request.bound != null)
          words.push("--bounded", String(request.bound));
        if (request.seconds != null)
          words.push("--seconds", String(request.seconds));
        words.push.apply(words, request.args || []);
        const out = "/tmp/" + String(request.program).replace(/[^A-Za-z0-9_]/g, "_") + ".schedule";
        words.push("--jobs", "1", "--json", "--out", out);
        const progress = request.onProgress;
        global.bobbinProgress = typeof progress === "function" ? progress : null;
        let failed;
        try {
          failed = call("bobbin_web_explore", ["string", "string"], [words.join("\n"), out]);
        } finally {
          global.bobbinProgress = null;
        }
        if (failed !== null)
          return {verdict: "error", status: 3, report: null, text: failed, schedule: ""};
        const status = instance._bobbin_web_status();
        const json = answer(Out).trim();
        return {
          verdict: status === 0 ? "pass" : status === 1 ? "fail" : "error",
          status: status,
          report: json.startsWith("{") ? JSON.parse(json) : null,
          text: answer(Err),
          schedule: answer(ScheduleText),
        };
      },
    };
  }

  if (typeof module === "object" && module.exports)
    module.exports = {loadBobbin: loadBobbin};
  else
    global.loadBobbin = loadBobbin;
})(typeof self !== "undefined" ? self : typeof window !== "undefined" ? window : globalThis);
