// kernel.js -- the kernel built for the browser (bobbin.js, the web build's
// way in, with its two files beside it), loaded once for the page.
export function loadKernel() {
  if (typeof window.loadBobbin === 'function') return window.loadBobbin();
  return new Promise(function (resolve, reject) {
    const script = document.createElement('script');
    script.src = 'bobbin.js';
    script.onload = function () { resolve(window.loadBobbin()); };
    script.onerror = function () {
      reject(new Error('bobbin.js is not beside the page: build the web module (make web) and serve its folder'));
    };
    document.head.appendChild(script);
  });
}
