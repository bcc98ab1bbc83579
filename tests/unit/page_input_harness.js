// Runs one of the drop scripts as a page would, with a stubbed page around it: `location` and the
// page's callbacks (when scenario.callbacks). Reads {script, origin, callbacks} as JSON on standard
// input; writes {syntaxError, thrown, result, calls: [{fn, args}]} on standard output.
'use strict';
const vm = require('vm');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => run(JSON.parse(input)));

function run(scenario) {
    const out = { syntaxError: null, thrown: null, result: null, calls: [] };
    const page = { location: { origin: scenario.origin } };
    page.window = page;
    if (scenario.callbacks) {
        for (const fn of ['ovNativeDragOver', 'ovNativeDragEnd', 'ovNativeDrop'])
            page[fn] = (...args) => { out.calls.push({ fn, args }); };
    }
    try {
        out.result = new vm.Script(scenario.script).runInContext(vm.createContext(page));
    } catch (e) {
        if (e instanceof SyntaxError || (e && e.name === 'SyntaxError'))
            out.syntaxError = String(e.message);
        else
            out.thrown = String(e);
    }
    if (out.result === undefined)
        out.result = null;
    process.stdout.write(JSON.stringify(out));
}
