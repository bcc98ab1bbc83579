// The host app's drop callbacks: window.ovNativeDragOver(x, y), ovNativeDragEnd() and
// ovNativeDrop(x, y, [{name, type, b64}]). What they deliver is shown as plain text and kept in
// window.dropLog: every drag-over position, the drag ends, and per drop its position and each
// file's name, type, decoded size and SHA-256.
(function () {
    'use strict';
    var log = window.dropLog = { overs: [], ends: 0, drops: [], described: 0, dom: { enter: 0, over: 0, drop: 0, files: 0 } };
    var zone = document.getElementById('dropZone');
    var state = document.getElementById('dragState');
    var list = document.getElementById('dropFiles');
    var domState = document.getElementById('domState');

    function text(value) {
        return typeof value === 'string' ? value : String(value);
    }

    function hex(buffer) {
        return Array.prototype.map.call(new Uint8Array(buffer), function (b) {
            return ('0' + b.toString(16)).slice(-2);
        }).join('');
    }

    function describe(file) {
        var bytes;
        try {
            var binary = atob(text(file && file.b64));
            bytes = new Uint8Array(binary.length);
            for (var i = 0; i < binary.length; i++)
                bytes[i] = binary.charCodeAt(i);
        } catch (e) {
            bytes = null;
        }
        var entry = { name: text(file && file.name), type: text(file && file.type), size: bytes ? bytes.length : -1, sha256: '' };
        if (!bytes || !window.crypto || !crypto.subtle)
            return Promise.resolve(entry);
        return crypto.subtle.digest('SHA-256', bytes).then(function (digest) {
            entry.sha256 = hex(digest);
            return entry;
        }, function () {
            return entry;
        });
    }

    function show(entries) {
        list.textContent = '';
        entries.forEach(function (entry) {
            var item = document.createElement('li');
            var name = document.createElement('strong');
            name.textContent = entry.name;
            item.appendChild(name);
            item.appendChild(document.createTextNode((entry.type || 'no type') + ' \u2014 ' + entry.size + ' bytes \u2014 SHA-256 ' + entry.sha256.slice(0, 16) + '\u2026'));
            list.appendChild(item);
        });
    }

    window.ovNativeDragOver = function (x, y) {
        log.overs.push([x, y]);
        zone.classList.add('over');
        state.textContent = 'Dragging over ' + x + ', ' + y + ' (' + log.overs.length + ' updates)';
    };
    window.ovNativeDragEnd = function () {
        log.ends++;
        zone.classList.remove('over');
        state.textContent = 'The drag left the page (' + log.ends + ' times).';
    };
    window.ovNativeDrop = function (x, y, files) {
        zone.classList.remove('over');
        var drop = { x: x, y: y, count: Array.isArray(files) ? files.length : -1, files: null };
        log.drops.push(drop);
        state.textContent = 'Dropped ' + drop.count + ' files at ' + x + ', ' + y + '.';
        Promise.all((Array.isArray(files) ? files : []).map(describe)).then(function (entries) {
            drop.files = entries;
            log.described++;
            show(entries);
        });
    };

    // What the engine itself delivers to the page (dom.files: events that carried files): none of
    // it for files from the desktop.
    function count(kind) {
        return function (event) {
            log.dom[kind]++;
            var types = event.dataTransfer ? Array.prototype.slice.call(event.dataTransfer.types) : [];
            if (types.indexOf('Files') !== -1)
                log.dom.files++;
            event.preventDefault();
            domState.textContent = 'The page\'s own drag events: ' + log.dom.enter + ' enter, ' + log.dom.over + ' over, ' + log.dom.drop + ' drop, ' + log.dom.files + ' with files.';
        };
    }
    document.addEventListener('dragenter', count('enter'));
    document.addEventListener('dragover', count('over'));
    document.addEventListener('drop', count('drop'));
})();
