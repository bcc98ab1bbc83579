// The page's session id lives in sessionStorage under "ov_session_id". A signed-in page stores its
// own id there; the sign-in page resumes the session an id names, so a host that kept the id (an
// app restarted, a tab restored) comes back signed in.
(function () {
    'use strict';
    var kIdKey = 'ov_session_id';
    var kTriedKey = 'ov_resume_tried';

    document.addEventListener('submit', function (event) {
        // Signing out ends the id too; nothing is left to resume.
        if (event.target && /\/logout$/.test(event.target.action || ''))
            try { sessionStorage.removeItem(kIdKey); } catch (e) {}
    });

    var meta = document.querySelector('meta[name="ov-session"]');
    var saved = null;
    try {
        if (meta) {
            sessionStorage.setItem(kIdKey, meta.content);
            sessionStorage.removeItem(kTriedKey);
            return;
        }
        saved = sessionStorage.getItem(kIdKey);
        // One attempt per id, so an id that has ended cannot reload the page forever.
        if (!saved || sessionStorage.getItem(kTriedKey) === saved)
            return;
        sessionStorage.setItem(kTriedKey, saved);
    } catch (e) {
        return; // no storage (private mode, blocked): plain sign-in
    }

    function say(text) {
        var status = document.getElementById('resumeStatus');
        if (status)
            status.textContent = text;
    }
    document.addEventListener('DOMContentLoaded', function () { say('Resuming your session\u2026'); });
    fetch('/api/session/resume', {
        method: 'POST',
        credentials: 'same-origin',
        headers: {'Content-Type': 'application/json', 'Accept': 'application/json'},
        body: JSON.stringify({id: saved})
    }).then(function (reply) {
        if (reply.ok)
            location.reload();
        else
            say('Your previous session has ended. Please sign in.');
    }).catch(function () {
        say('');
    });
})();
