// One request of the app, made by the page with the page's own fetch, so that it carries the
// document's cookies. Run in the page's main world. The client replaces each __OV_…__ name with a
// JSON literal. The answer goes back as one message:
//   {ch:'OVFetch', id, status, data}  a body up to the inline limit, in base64 in data;
//   {ch:'OVFetch', id, status, size}  a larger body, kept in the page under its id in
//                                     window.__ovFetchBodies (a Uint8Array of size bytes) until the
//                                     client has taken it (take.js);
//   {ch:'OVFetch', id, status, size}  with a size over the limit: the body went past it, the page
//                                     stopped reading and keeps nothing (the client answers 599);
// status 0 means no answer (the client turns it into 599). One expression, without a ';' after it:
// the client's guard (bridge::guardedScript) evaluates it.
(function () {
    var id = __OV_ID__;
    var path = __OV_PATH__;
    var method = __OV_METHOD__;
    var body = __OV_BODY__;
    var expectedOrigin = __OV_ORIGIN__;
    var inlineLimit = __OV_INLINE_LIMIT__;
    var bodyLimit = __OV_BODY_LIMIT__;

    function post(message) {
        try {
            window.chrome.webview.postMessage(JSON.stringify(message));
        } catch (e) {
        }
    }

    function failed() {
        post({ ch: 'OVFetch', id: id, status: 0, data: '' });
    }

    function base64(bytes) {
        // In pieces: fromCharCode takes one argument per byte.
        var text = '';
        for (var i = 0; i < bytes.length; i += 0x2000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x2000));
        return btoa(text);
    }

    // The body in the chunks the network hands over, as one Uint8Array; once it is over the limit,
    // the number of bytes read by then (the rest is not read).
    function readBody(response) {
        if (!response.body)
            return Promise.resolve(new Uint8Array(0));
        var reader = response.body.getReader();
        var chunks = [];
        var size = 0;
        function next() {
            return reader.read().then(function (step) {
                if (step.done) {
                    if (chunks.length === 1)
                        return chunks[0];
                    var whole = new Uint8Array(size);
                    var at = 0;
                    for (var i = 0; i < chunks.length; ++i) {
                        whole.set(chunks[i], at);
                        at += chunks[i].length;
                    }
                    return whole;
                }
                var chunk = step.value instanceof Uint8Array ? step.value : new Uint8Array(step.value);
                size += chunk.length;
                if (size > bodyLimit) {
                    reader.cancel().catch(function () {});
                    return size;
                }
                chunks.push(chunk);
                return next();
            });
        }
        return next();
    }

    function answer(status, bytes) {
        if (bytes.length <= inlineLimit) {
            post({ ch: 'OVFetch', id: id, status: status, data: base64(bytes) });
            return;
        }
        var holder = window.__ovFetchBodies;
        if (!holder || typeof holder !== 'object') {
            holder = Object.create(null);
            Object.defineProperty(window, '__ovFetchBodies', { value: holder, configurable: true, writable: true });
        }
        holder[id] = bytes;
        post({ ch: 'OVFetch', id: id, status: status, size: bytes.length });
    }

    try {
        // The view may have moved to another site since the client decided to run this script.
        if (location.origin !== expectedOrigin) {
            failed();
            return;
        }
        var url = new URL(path, location.href);
        if (url.origin !== expectedOrigin) {
            failed();
            return;
        }
        fetch(url.href, {
            method: method,
            credentials: 'include',
            headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
            body: body
        }).then(function (response) {
            return readBody(response).then(function (bytes) {
                if (typeof bytes === 'number')
                    post({ ch: 'OVFetch', id: id, status: response.status, size: bytes });
                else
                    answer(response.status, bytes);
            });
        }).catch(function () {
            failed();
        });
    } catch (e) {
        failed();
    }
})()
