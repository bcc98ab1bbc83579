// Voice recording through the host app: commands go to window.OVVoice (the app's channel object),
// answers come back as calls of window.ovVoiceRecording(base64 WAV) and window.ovVoiceError(code).
(function () {
    'use strict';
    var start = document.getElementById('recordStart');
    var stop = document.getElementById('recordStop');
    var status = document.getElementById('voiceStatus');
    var take = document.getElementById('voiceTake');
    var log = document.getElementById('voiceLog');
    var logged = 0;

    // Everything the app says is written as text, never as markup.
    function note(text) {
        if (logged++ === 0)
            log.textContent = '';
        var item = document.createElement('li');
        item.textContent = text;
        log.appendChild(item);
    }

    function send(cmd) {
        if (!window.OVVoice) {
            status.textContent = 'This browser cannot record: open the page in the app.';
            return false;
        }
        window.OVVoice.postMessage(JSON.stringify({ cmd: cmd }));
        return true;
    }

    function recording(on) {
        start.disabled = on;
        stop.disabled = !on;
    }

    window.ovVoiceRecording = function (base64) {
        var text = String(base64);
        recording(false);
        take.src = 'data:audio/wav;base64,' + text;
        status.textContent = 'Recorded ' + Math.floor(text.length * 3 / 4) + ' bytes.';
        note('recording: ' + text.length + ' base64 characters');
    };

    window.ovVoiceError = function (code) {
        recording(false);
        status.textContent = 'Voice error: ' + String(code);
        note('error: ' + String(code));
    };

    start.addEventListener('click', function () {
        if (send('record_start')) {
            recording(true);
            status.textContent = 'Recording\u2026';
        }
    });
    stop.addEventListener('click', function () {
        if (send('record_stop'))
            status.textContent = 'Stopping\u2026';
    });
})();
