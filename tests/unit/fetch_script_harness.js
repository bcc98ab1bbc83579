// Runs a page fetch script as a page would, with a stubbed page around it: `location`, `fetch`,
// `FileReader` and `window.chrome.webview.postMessage`. Reads one case as JSON on standard input
// and writes what happened as JSON on standard output:
//   in:  {script, origin, href, path, fetch: {mode, status, bodyBase64, type}}
//        mode: "answer" | "reject" | "throw" | "blobFails" | "readerFails"
//   out: {syntaxError, calls: [{url, method, credentials, headers, hasBody, body}], posted: [text],
//         expectedHref (path resolved against href, for comparison), leaked: [names]}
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

    const out = { syntaxError: null, calls: [], posted: [], expectedHref: null, leaked: [] };
    try {
        out.expectedHref = new URL(scenario.path, scenario.href).href;
    } catch (e) {
    }
    const f = scenario.fetch || { mode: 'answer', status: 200, bodyBase64: '', type: '' };

    class StubFileReader {
        readAsDataURL(blob) {
            blob.arrayBuffer().then((buffer) => {
                if (f.mode === 'readerFails') {
                    this.onerror();
                    return;
                }
                this.result = 'data:' + (blob.type || 'application/octet-stream') + ';base64,'
                    + Buffer.from(buffer).toString('base64');
                this.onload();
            });
        }
    }

    const page = {
        location: { origin: scenario.origin, href: scenario.href },
        URL: URL,
        JSON: JSON,
        String: String,
        Math: Math,
        FileReader: StubFileReader,
        fetch: (url, options) => {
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
            return Promise.resolve({
                status: f.status,
                blob: () => f.mode === 'blobFails' ? Promise.reject(new TypeError('body'))
                                                   : Promise.resolve(new Blob([bytes], { type: f.type || '' })),
            });
        },
    };
    page.window = page;
    page.chrome = { webview: { postMessage: (m) => { out.posted.push(m); } } };

    const context = vm.createContext(page);
    const before = new Set(Object.keys(page));
    try {
        new vm.Script(scenario.script).runInContext(context);
    } catch (e) {
        if (e instanceof SyntaxError || (e && e.name === 'SyntaxError'))
            out.syntaxError = String(e.message);
        else
            out.thrown = String(e);
    }
    // Everything the script started has run once nothing is left to do.
    process.on('beforeExit', () => {
        out.leaked = Object.keys(page).filter((k) => !before.has(k));
        process.stdout.write(JSON.stringify(out));
        process.removeAllListeners('beforeExit');
    });
}
