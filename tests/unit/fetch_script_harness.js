// Runs a page fetch script as a page would, with a stubbed page around it: `location`, `fetch`,
// a response body read as a stream, `btoa` and `window.chrome.webview.postMessage`. Reads one case
// as JSON on standard input and writes what happened as JSON on standard output:
//   in:  {script, origin, href, path, fetch: {mode, status, bodyBase64, chunkBytes, failAfterChunks}, holder,
//         after}
//        mode: "answer" | "noBody" | "reject" | "throw" | "bodyFails"
//        failAfterChunks: the body's read fails after that many chunks
//        after: scripts run one by one once everything before them has run; their values go to afterValues
//        holder: {id: base64 or any other JSON value}: window.__ovFetchBodies before the script runs
//        (a base64 text becomes a Uint8Array), when given
//   out: {syntaxError, calls: [{url, method, credentials, headers, hasBody, body}], posted: [text],
//         expectedHref (path resolved against href, for comparison), leaked: [names],
//         readBytes (what the page read of the body), value (the script's value: base64 for bytes),
//         held: {id: base64 or a type name} (window.__ovFetchBodies afterwards, when there is one),
//         afterValues: [value] (bytes as base64, also inside an array)}
// With {originOf: [urls]} instead, it writes the origin a browser gives each URL (or null).
'use strict';
const vm = require('vm');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => run(JSON.parse(input)));

function run(scenario) {
    if (scenario.originOf) {
        const origins = scenario.originOf.map((u) => { try { return new URL(u).origin; } catch (e) { return null; } });
        process.stdout.write(JSON.stringify(origins));
        return;
    }

    const out = { syntaxError: null, calls: [], posted: [], expectedHref: null, leaked: [], readBytes: 0 };
    try {
        out.expectedHref = new URL(scenario.path || '', scenario.href).href;
    } catch (e) {
    }
    const f = scenario.fetch || { mode: 'answer', status: 200, bodyBase64: '' };

    const page = {
        location: { origin: scenario.origin, href: scenario.href },
        URL: URL,
        btoa: btoa,
    };
    page.window = page;
    page.chrome = { webview: { postMessage: (m) => { out.posted.push(m); } } };
    const context = vm.createContext(page);
    // Bytes as the page's own Uint8Array, as a browser hands them.
    const PageBytes = vm.runInContext('Uint8Array', context);
    const pageBytes = (buffer) => { const b = new PageBytes(buffer.length); b.set(buffer); return b; };

    // A body stream: the bytes in chunks of chunkBytes, counting what was read.
    function bodyStream(bytes) {
        const size = f.chunkBytes || bytes.length || 1;
        let at = 0;
        let chunks = 0;
        let cancelled = false;
        return {
            getReader: () => ({
                read: () => {
                    if (f.mode === 'bodyFails')
                        return Promise.reject(new TypeError('network error'));
                    if (f.failAfterChunks !== undefined && chunks >= f.failAfterChunks && !cancelled)
                        return Promise.reject(new TypeError('network error'));
                    if (cancelled || at >= bytes.length)
                        return Promise.resolve({ done: true, value: undefined });
                    const chunk = pageBytes(bytes.subarray(at, at + size));
                    at += chunk.length;
                    ++chunks;
                    out.readBytes = at;
                    return Promise.resolve({ done: false, value: chunk });
                },
                cancel: () => { cancelled = true; return Promise.resolve(); },
            }),
        };
    }

    page.fetch = (url, options) => {
        out.calls.push({
            url: String(url),
            method: options.method,
            credentials: options.credentials,
            headers: options.headers,
            hasBody: options.body !== undefined,
            body: options.body === undefined ? null : options.body,
        });
        if (f.mode === 'throw')
            throw new TypeError('blocked');
        if (f.mode === 'reject')
            return Promise.reject(new TypeError('Failed to fetch'));
        const bytes = Buffer.from(f.bodyBase64 || '', 'base64');
        return Promise.resolve({ status: f.status, body: f.mode === 'noBody' ? null : bodyStream(bytes) });
    };

    if (scenario.holder) {
        const holder = Object.create(null);
        for (const [id, value] of Object.entries(scenario.holder))
            holder[id] = typeof value === 'string' ? pageBytes(Buffer.from(value, 'base64')) : value;
        Object.defineProperty(page, '__ovFetchBodies', { value: holder, configurable: true, writable: true });
    }

    const before = new Set(Object.keys(page));
    const plain = (value) => value instanceof PageBytes ? Buffer.from(value).toString('base64')
        : value === undefined ? null : value;
    try {
        const value = new vm.Script(scenario.script).runInContext(context);
        out.value = plain(value);
    } catch (e) {
        if (e instanceof SyntaxError || (e && e.name === 'SyntaxError'))
            out.syntaxError = String(e.message);
        else
            out.thrown = String(e);
    }
    // Everything the script started has run once nothing is left to do.
    const after = (scenario.after || []).slice();
    process.on('beforeExit', () => {
        if (after.length > 0) {
            out.afterValues = out.afterValues || [];
            try {
                const value = new vm.Script(after.shift()).runInContext(context);
                out.afterValues.push(Array.isArray(value) ? value.map(plain) : plain(value));
            } catch (e) {
                out.afterValues.push('thrown: ' + String(e));
            }
            // One more turn, so that this comes round again after whatever the script started.
            setImmediate(() => {});
            return;
        }
        out.leaked = Object.keys(page).filter((k) => !before.has(k));
        const holder = page.__ovFetchBodies;
        if (holder) {
            out.held = {};
            for (const id of Object.keys(holder)) {
                const value = holder[id];
                out.held[id] = value instanceof PageBytes ? Buffer.from(value).toString('base64') : typeof value;
            }
        }
        process.stdout.write(JSON.stringify(out));
        process.removeAllListeners('beforeExit');
    });
}
