// The page fetch route, installed once in the page's own world as each document on the appliance's
// origin is created, so that a request costs the client only a short call:
//   window.__ovRoute.fetch(id, path, method, body, expectedOrigin, inlineLimit, bodyLimit)
// makes one request of the app with the page's own fetch (the document's cookies go with it) and
// answers with one message, as fetch.js does:
//   {ch:'OVFetch', id, status, data}    a body up to the inline limit, in base64;
//   {ch:'OVFetch', id, status: 0, ...}  no answer (the client turns it into 599);
// or, for a larger body, streams it: {ch:'OVFetch', id, status, stream: true} once the body is past the
// inline limit and again whenever bytes (or the end) wait after the client found none; the client
// takes them with
//   window.__ovRoute.take(id, maxBytes) -> [state, bytes, left]
// state 0: more to come, 1: bytes is the rest of the body, 2: failed (or no such request), 3: the body
// went past bodyLimit after left bytes; bytes is null when there are none; left is what still waits in
// the page. Bytes are
// handed over as they arrive, so the page holds only what the client has not taken yet.
//   window.__ovRoute.drop(id)  stops a request's reading and forgets it.
//   window.__ovRoute.held()    how many streamed requests the page still holds.
// Like fetch.js, it asks with the document's fetch as it is at the time of the request.
(function () {
    if (window.__ovRoute)
        return;
    var UrlType = URL;
    var Bytes = Uint8Array;
    var stringify = JSON.stringify;
    var encode = btoa;
    var streams = Object.create(null);

    function post(message) {
        try {
            window.chrome.webview.postMessage(stringify(message));
        } catch (e) {
        }
    }

    function base64(bytes) {
        // In pieces: fromCharCode takes one argument per byte.
        var text = '';
        for (var i = 0; i < bytes.length; i += 0x2000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x2000));
        return encode(text);
    }

    function join(chunks, size) {
        if (chunks.length === 1 && chunks[0].length === size)
            return chunks[0];
        var whole = new Bytes(size);
        var at = 0;
        for (var i = 0; i < chunks.length && at < size; ++i) {
            var chunk = chunks[i];
            var n = Math.min(chunk.length, size - at);
            whole.set(n === chunk.length ? chunk : chunk.subarray(0, n), at);
            at += n;
        }
        return whole;
    }

    // A stream's state: 0 reading, 1 read to the end, 2 failed, 3 over the limit.
    function nudge(stream) {
        if (stream.waiting) {
            stream.waiting = false;
            post({ ch: 'OVFetch', id: stream.id, status: stream.status, stream: true });
        }
    }

    function routeFetch(id, path, method, body, expectedOrigin, inlineLimit, bodyLimit) {
        function failed() {
            post({ ch: 'OVFetch', id: id, status: 0, data: '' });
        }
        try {
            if (location.origin !== expectedOrigin || streams[id]) {
                failed();
                return true;
            }
            var url = new UrlType(path, location.href);
            if (url.origin !== expectedOrigin) {
                failed();
                return true;
            }
            window.fetch(url.href, {
                method: method,
                credentials: 'include',
                headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
                body: body
            }).then(function (response) {
                read(id, response, inlineLimit, bodyLimit);
            }).catch(failed);
        } catch (e) {
            failed();
        }
        return true;
    }

    // Small bodies are gathered and sent inline; past the inline limit the body streams.
    function read(id, response, inlineLimit, bodyLimit) {
        var status = response.status;
        if (!response.body) {
            post({ ch: 'OVFetch', id: id, status: status, data: '' });
            return;
        }
        var reader = response.body.getReader();
        var chunks = [];
        var queued = 0;
        var size = 0;
        var stream = null;

        function end(state) {
            if (stream) {
                stream.state = state;
                if (state !== 1) {
                    stream.chunks = [];
                    stream.queued = 0;
                }
                nudge(stream);
            } else if (state === 1) {
                post({ ch: 'OVFetch', id: id, status: status, data: base64(join(chunks, size)) });
            } else if (state === 3) {
                post({ ch: 'OVFetch', id: id, status: status, size: size });
            } else {
                post({ ch: 'OVFetch', id: id, status: 0, data: '' });
            }
        }

        function next() {
            reader.read().then(function (step) {
                // Dropped by the client: nothing more is read.
                if (stream && streams[id] !== stream) {
                    reader.cancel().catch(function () {});
                    return;
                }
                if (step.done) {
                    end(1);
                    return;
                }
                var chunk = step.value instanceof Bytes ? step.value : new Bytes(step.value);
                size += chunk.length;
                if (size > bodyLimit) {
                    reader.cancel().catch(function () {});
                    if (stream)
                        stream.over = size;
                    end(3);
                    return;
                }
                if (stream) {
                    stream.chunks.push(chunk);
                    stream.queued += chunk.length;
                    nudge(stream);
                } else {
                    chunks.push(chunk);
                    queued += chunk.length;
                    if (queued > inlineLimit) {
                        stream = { id: id, status: status, chunks: chunks, queued: queued, state: 0, over: 0,
                                   waiting: true, reader: reader };
                        chunks = null;
                        streams[id] = stream;
                        nudge(stream);
                    }
                }
                next();
            }, function () {
                end(2);
            });
        }
        next();
    }

    function take(id, maxBytes) {
        var stream = streams[id];
        if (!stream)
            return [2, null, 0];
        var n = Math.min(maxBytes, stream.queued);
        // Nothing is null: no empty array has to cross.
        var bytes = n > 0 ? join(stream.chunks, n) : null;
        // What is left of the chunks after the first n bytes.
        var at = 0;
        var rest = [];
        for (var i = 0; i < stream.chunks.length; ++i) {
            var chunk = stream.chunks[i];
            if (at >= n)
                rest.push(chunk);
            else if (at + chunk.length > n)
                rest.push(chunk.subarray(n - at));
            at += chunk.length;
        }
        stream.chunks = rest;
        stream.queued -= n;
        if (stream.queued === 0 && stream.state !== 0) {
            delete streams[id];
            return stream.state === 3 ? [3, null, stream.over] : [stream.state, bytes, 0];
        }
        if (stream.queued === 0)
            stream.waiting = true;
        return [0, bytes, stream.queued];
    }

    function drop(id) {
        var stream = streams[id];
        if (!stream)
            return false;
        delete streams[id];
        try {
            stream.reader.cancel().catch(function () {});
        } catch (e) {
        }
        return true;
    }

    function held() {
        return Object.keys(streams).length;
    }

    var route = Object.freeze({ fetch: routeFetch, take: take, drop: drop, held: held });
    Object.defineProperty(window, '__ovRoute', { value: route, configurable: false, writable: false });
})();
