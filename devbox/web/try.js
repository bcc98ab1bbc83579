// Buttons that use the browser's own alert and window.open.
(function () {
    'use strict';
    document.getElementById('sayHello').addEventListener('click', function () {
        alert('Hello from the appliance');
    });
    document.getElementById('openWindow').addEventListener('click', function () {
        window.open('/opened');
    });
})();
