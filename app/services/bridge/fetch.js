// One request of the app, made by the page with the page's own fetch, so that it carries the
// document's cookies. Run in the page's main world. The client replaces each __OV_…__ name with a
// JSON literal. The answer goes back as {ch:'OVFetch', id, status, data} where data is the body in
// base64; status 0 means no answer (the client turns it into 599).
(function () {
    var id = __OV_ID__;
    var path = __OV_PATH__;
    var method = __OV_METHOD__;
    var body = __OV_BODY__;
    var expectedOrigin = __OV_ORIGIN__;
    var dataLimit = __OV_DATA_LIMIT__;

    function done(status, data) {
        try {
            window.chrome.webview.postMessage(
                JSON.stringify({ ch: 'OVFetch', id: id, status: status, data: data || '' }));
        } catch (e) {
        }
    }

    try {
        // The view may have moved to another site since the client decided to run this script.
        if (location.origin !== expectedOrigin) {
            done(0, '');
            return;
        }
        var url = new URL(path, location.href);
        if (url.origin !== expectedOrigin) {
            done(0, '');
            return;
        }
        fetch(url.href, {
            method: method,
            credentials: 'include',
            headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
            body: body
        }).then(function (response) {
            return response.blob().then(function (blob) {
                // Base64 makes 4 characters of every 3 bytes; a body over the limit is not read.
                if (Math.ceil(blob.size / 3) * 4 > dataLimit) {
                    done(0, '');
                    return;
                }
                var reader = new FileReader();
                reader.onload = function () {
                    try {
                        // "data:<type>;base64,<body>": the body is after the last comma, since a
                        // type may hold one in a quoted parameter and base64 never does.
                        var text = String(reader.result);
                        var comma = text.lastIndexOf(',');
                        done(response.status, comma < 0 ? '' : text.slice(comma + 1));
                    } catch (e) {
                        done(response.status, '');
                    }
                };
                reader.onerror = function () {
                    done(response.status, '');
                };
                reader.readAsDataURL(blob);
            });
        }).catch(function () {
            done(0, '');
        });
    } catch (e) {
        done(0, '');
    }
})();
