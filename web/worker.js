// worker.js -- the explorer beside the page: a kernel of its own, so that a
// search, which runs to its end inside the module, never holds up the page.
//
//   in:  {program, bound}       out: {progress}, then {verdict} or {error}
// (bound null: the explorer's default search)
importScripts('bobbin.js');
const kernel = loadBobbin();

onmessage = async function (e) {
  try {
    const bobbin = await kernel;
    const verdict = await bobbin.explore({
      program: e.data.program,
      bound: e.data.bound,
      onProgress: function (p) { postMessage({ progress: p }); }
    });
    postMessage({ verdict: verdict });
  } catch (error) {
    postMessage({ error: String(error && error.message ? error.message : error) });
  }
};
