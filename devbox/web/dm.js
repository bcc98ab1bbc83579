// Direct messages: polls for new ones, shows them on the page, and hands each to the host app as a
// notice when the app offers one (window.OVNotify).
(function () {
    'use strict';
    window.__ovDM = true;
    if (window.__ovDMPolling)
        return; // loaded a second time: one poller is enough
    window.__ovDMPolling = true;

    var kPollMs = 2000;
    var list = document.getElementById('dmList');
    var seen = {};
    if (list) {
        Array.prototype.forEach.call(list.querySelectorAll('[data-id]'), function (item) {
            seen[item.getAttribute('data-id')] = true;
        });
    }

    // Returns false for a message the page shows already.
    function show(message) {
        var id = String(message.id);
        if (seen[id])
            return false;
        seen[id] = true;
        if (!list)
            return true;
        var empty = document.getElementById('dmEmpty');
        if (empty)
            empty.remove();
        var item = document.createElement('li');
        item.setAttribute('data-id', id);
        var from = document.createElement('strong');
        from.textContent = message.from;
        var text = document.createElement('span');
        text.textContent = message.text;
        item.append(from, text);
        list.prepend(item);
        return true;
    }

    function notify(message) {
        if (!window.OVNotify || typeof window.OVNotify.postMessage !== 'function')
            return;
        try {
            window.OVNotify.postMessage(JSON.stringify({title: 'Message from ' + message.from, body: message.text}));
        } catch (e) {
        }
    }

    function poll() {
        fetch('/api/dm/poll', {credentials: 'same-origin', headers: {'Accept': 'application/json'}})
            .then(function (reply) { return reply.ok ? reply.json() : null; })
            .then(function (data) {
                if (!data || !Array.isArray(data.messages))
                    return;
                data.messages.forEach(function (message) {
                    if (show(message))
                        notify(message);
                });
            })
            .catch(function () {}) // signed out: the sign-in page is not JSON
            .then(function () { setTimeout(poll, kPollMs); });
    }
    poll();
})();
