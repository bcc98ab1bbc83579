// Runs in the page's own world at the creation of each document on the appliance's origin, after
// the bridge shim and before the page's scripts: the error list, the channel objects, alert() and
// window.open() routed to the client (the view has no windows or dialogs of its own here), and the
// file inputs and file links the client answers.
(function () {
    if (window.__ovDlHook) return;
    window.__ovDlHook = true;

    function post(message) {
        try {
            window.chrome.webview.postMessage(JSON.stringify(message));
        } catch (e) {
        }
    }

    // The last 20 script errors, kept for inspection.
    window.__ovErrors = [];
    window.addEventListener('error', function (event) {
        try {
            var file = event.filename ? String(event.filename).split('/').pop() : '';
            window.__ovErrors.push((event.message || 'error') + ' @ ' + file + ':' + (event.lineno || 0));
            if (window.__ovErrors.length > 20) window.__ovErrors.shift();
        } catch (e) {
        }
    });

    ['OVDownload', 'OVNotify', 'OVJob', 'OVUpload'].forEach(function (name) {
        window[name] = {
            postMessage: function (m) {
                post({ ch: name, data: String(m) });
            }
        };
    });

    window.alert = function (m) {
        post({ ch: 'OVAlert', data: String(m == null ? '' : m) });
    };

    window.open = function (url) {
        if (url) location.href = url;
        return null;
    };

    // File types a link downloads instead of opening.
    var EXTS = ["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "heic", "tiff", "mp4", "mov", "m4v", "webm",
        "mkv", "avi", "mp3", "wav", "flac", "m4a", "aac", "ogg", "opus", "zip", "pdf", "txt", "json", "csv",
        "gguf", "safetensors"];

    function closest(target, selector) {
        return target && target.closest ? target.closest(selector) : null;
    }

    // File inputs: the client's own file picker answers, never the view's chooser. It sees direct clicks,
    // clicks on a label (the browser clicks the input in turn) and the page's own input.click().
    document.addEventListener('click', function (event) {
        try {
            var target = event.target;
            var input = closest(target, 'input[type=file]');
            if (!input && target && target.tagName === 'INPUT' && String(target.type).toLowerCase() === 'file')
                input = target;
            if (!input) return;
            event.preventDefault();
            event.stopPropagation();
            window.__ovUpTarget = input;
            var uploadUrl = input.getAttribute('data-ov-upload') || '';
            var fields = {};
            var spec = input.getAttribute('data-ov-fields') || '';
            if (uploadUrl && spec) {
                spec.split(',').forEach(function (piece) {
                    var pair = piece.split('=');
                    if (pair.length !== 2) return;
                    var element = document.getElementById(pair[1].trim());
                    if (element) fields[pair[0].trim()] = element.value;
                });
            }
            post({
                ch: 'OVUpload',
                data: JSON.stringify({
                    accept: input.accept || '',
                    multiple: !!input.multiple,
                    uploadUrl: uploadUrl,
                    fileField: input.getAttribute('data-ov-filefield') || 'model_file',
                    fields: fields
                })
            });
        } catch (e) {
        }
    }, true);

    // A file the client picked for a staged upload comes in as a drop the client makes itself, over a
    // cover it lays on the page (so no frame inside the page gets it), while window.__ovUpHandOver names
    // the file. These listeners run before any of the page's own, which never see that drag.
    function handOver(event) {
        try {
            var want = window.__ovUpHandOver;
            var transfer = event.dataTransfer;
            if (!want || !transfer || Array.prototype.indexOf.call(transfer.types || [], 'Files') < 0) return;
            event.preventDefault();
            event.stopImmediatePropagation();
            if (event.type !== 'drop') {
                transfer.dropEffect = 'copy';
                return;
            }
            window.__ovUpHandOver = null;
            var file = transfer.files && transfer.files.length === 1 ? transfer.files[0] : null;
            if (file && file.name === want.name && file.size === want.size) window.__ovUpFile = file;
        } catch (e) {
        }
    }
    ['dragenter', 'dragover', 'drop'].forEach(function (type) {
        window.addEventListener(type, handOver, true);
    });

    // Links to files download through the client.
    document.addEventListener('click', function (event) {
        try {
            var link = closest(event.target, 'a');
            if (!link) return;
            var href = link.getAttribute('href');
            if (!href) return;
            var url = new URL(href, location.href);
            if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
            var path = url.pathname.toLowerCase();
            var dot = path.lastIndexOf('.');
            var ext = dot < 0 ? '' : path.substring(dot + 1);
            if (link.hasAttribute('download') || path.indexOf('/download/') >= 0 || EXTS.indexOf(ext) >= 0) {
                event.preventDefault();
                event.stopPropagation();
                post({ ch: 'OVDownload', data: url.href });
            }
        } catch (e) {
        }
    }, true);

    // Links that would open a new window open in place; after the one above, so file links still download.
    document.addEventListener('click', function (event) {
        try {
            if (event.defaultPrevented) return;
            var link = closest(event.target, 'a[target=_blank]');
            if (!link) return;
            var href = link.getAttribute('href');
            if (!href) return;
            event.preventDefault();
            event.stopPropagation();
            location.href = href;
        } catch (e) {
        }
    }, true);
})();
