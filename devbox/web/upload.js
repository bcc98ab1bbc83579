// Shows what the file inputs received and how a staged upload goes, as plain text.
(function () {
    window.uploadLog = [];
    function show(id, text) {
        document.getElementById(id).textContent = text;
    }
    ['plainInput', 'imageInput', 'modelPick', 'fieldsOnly'].forEach(function (id) {
        var input = document.getElementById(id);
        ['input', 'change'].forEach(function (type) {
            input.addEventListener(type, function () {
                var file = input.files[0];
                window.uploadLog.push({ event: type, input: id, name: file ? file.name : null,
                    type: file ? file.type : null, size: file ? file.size : null });
                if (type === 'change' && file) show('chosen', file.name + ' (' + file.type + ', ' + file.size + ' bytes)');
            });
        });
    });
    window.ovNativeUploadStart = function (url, name) {
        window.uploadLog.push({ event: 'start', url: url, name: name });
        show('uploadState', 'Sending ' + name);
    };
    window.ovNativeUploadProgress = function (url, percent) {
        window.uploadLog.push({ event: 'progress', url: url, percent: percent });
        document.getElementById('uploadProgress').value = percent;
    };
    window.ovNativeUploadDone = function (url, ok, text) {
        window.uploadLog.push({ event: 'done', url: url, ok: ok, text: text });
        show('uploadState', ok ? 'Uploaded' : 'Upload failed');
    };
})();
