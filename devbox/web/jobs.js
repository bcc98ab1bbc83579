// The page's generation job. window.ovJob.save(page, data) records a started job and
// window.ovJob.clear(page) removes it; both go through the object, so whoever wraps them later
// sees every start and end. The job survives a reload in localStorage.
(function () {
    'use strict';
    var root = document.getElementById('job');
    if (!root)
        return;
    var kind = root.getAttribute('data-kind');
    var durationMs = Number(root.getAttribute('data-duration-ms')) || 10000;
    var kTickMs = 200;
    var storageKey = function (page) { return 'ov_job_' + page; };
    var bar = document.getElementById('jobBar');
    var status = document.getElementById('jobStatus');
    var start = document.getElementById('startJob');
    var prompt = document.getElementById('prompt');

    function current() {
        try {
            return JSON.parse(localStorage.getItem(storageKey(kind)));
        } catch (e) {
            return null;
        }
    }

    function render() {
        var job = current();
        start.disabled = !!job;
        if (!job) {
            bar.style.width = '0';
            status.textContent = 'No job running.';
            return;
        }
        var done = Math.min(1, (Date.now() - job.startedAt) / job.durationMs);
        bar.style.width = Math.round(done * 100) + '%';
        status.textContent = 'Working on \u201c' + job.prompt + '\u201d: ' + Math.round(done * 100) + '%';
    }

    window.ovJob = {
        save: function (page, data) {
            try { localStorage.setItem(storageKey(page), JSON.stringify(data)); } catch (e) {}
            render();
            return true;
        },
        clear: function (page) {
            try { localStorage.removeItem(storageKey(page)); } catch (e) {}
            render();
            return true;
        }
    };

    start.addEventListener('click', function () {
        window.ovJob.save(kind, {prompt: prompt.value, startedAt: Date.now(), durationMs: durationMs});
    });
    setInterval(function () {
        var job = current();
        if (job && Date.now() - job.startedAt >= job.durationMs)
            window.ovJob.clear(kind);
        else
            render();
    }, kTickMs);
    render();
})();
