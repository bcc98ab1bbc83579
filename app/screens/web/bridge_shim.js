// The page's way to the client: window.chrome.webview.postMessage(m). Runs in the page's own world
// at the creation of each document on the appliance's origin, before anything else of ours. It only
// hands the message to the forwarder in the client's isolated world, as a DOM event carrying one
// text: a text as the page posted it, any other value as its JSON (the forwarder marks it so).
(function () {
    try {
        var target = document;
        var dispatch = EventTarget.prototype.dispatchEvent;
        var Custom = CustomEvent;
        var stringify = JSON.stringify;
        function postMessage(m) {
            try {
                var kind = typeof m === 'string' ? 'text' : 'json';
                var text = kind === 'text' ? m : stringify(m);
                // undefined and functions have no JSON, a cycle throws: nothing is posted.
                if (typeof text !== 'string') return;
                dispatch.call(target, new Custom('__ovbridge_' + kind, { detail: text }));
            } catch (e) {
            }
        }
        var webview = { postMessage: postMessage };
        if (!window.chrome || (typeof window.chrome !== 'object' && typeof window.chrome !== 'function')) {
            window.chrome = {};
        }
        Object.defineProperty(window.chrome, 'webview', { value: webview, configurable: false, writable: false });
    } catch (e) {
    }
})();
