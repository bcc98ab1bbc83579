// Runs in the page's own world at the creation of each document on the appliance's origin, after
// the bridge shim and before the page's scripts: the error list, the channel objects, and alert()
// and window.open() routed to the client (the view has no windows or dialogs of its own here).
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
})();
