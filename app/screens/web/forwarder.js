// Runs in the client's isolated world of each document on the appliance's origin, after
// qwebchannel.js. Receives what the page's shim posts, wraps it with this document's origin and
// whether it is the main frame, drops what is over its channel's limit, and sends it to the client's
// one bridge object, queueing until the web channel is ready. The page's own world cannot reach
// anything here. The client replaces __OV_LIMITS__ with its limits.
(function () {
    if (window.__ovForwarder) return;
    window.__ovForwarder = true;

    var limits = __OV_LIMITS__;
    var origin = location.origin;
    var top = window === window.top;
    var queue = [];
    var bridge = null;

    function send(kind, value) {
        var envelope = JSON.stringify({ origin: origin, top: top, kind: kind, value: value });
        if (bridge) bridge.post(envelope);
        else queue.push(envelope);
    }

    // The posted object, or null when the text is not JSON of an object (a decoded value that is
    // itself a text is read once more, as the client does).
    function objectOf(kind, text) {
        try {
            var value = JSON.parse(text);
            if (kind === 'json' && typeof value === 'string') value = JSON.parse(value);
            return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
        } catch (e) {
            return null;
        }
    }

    function accept(kind, text) {
        if (typeof text !== 'string') return;
        if (text.length <= limits.message) {
            send(kind, text);
            return;
        }
        // Only a fetch result may be larger. One over its own limit still ends its request: it
        // goes on as a failed answer without data.
        var message = objectOf(kind, text);
        if (!message || message.ch !== 'OVFetch') return;
        if (text.length <= limits.fetchMessage) {
            send(kind, text);
        } else if (typeof message.id === 'number') {
            send('text', JSON.stringify({ ch: 'OVFetch', id: message.id, status: 0, data: '' }));
        }
    }

    document.addEventListener('__ovbridge_text', function (e) { accept('text', e.detail); }, true);
    document.addEventListener('__ovbridge_json', function (e) { accept('json', e.detail); }, true);

    // The transport appears with the world; wait for it without blocking the page.
    var tries = 0;
    function connect() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
            if (++tries < 500) setTimeout(connect, 10);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.ovBridge;
            var waiting = queue;
            queue = [];
            for (var i = 0; i < waiting.length; ++i) bridge.post(waiting[i]);
        });
    }
    connect();
})();
