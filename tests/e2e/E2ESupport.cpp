#include "E2ESupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

QString BinaryFromEnvironment(const char* variable) {
    return qEnvironmentVariable(variable);
}

bool HaveDisplay() {
    return !qEnvironmentVariable("DISPLAY").isEmpty();
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > qint64(seconds * 1000)) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

TestWindow::TestWindow(QStringList arguments) {
    _process.setProgram(BinaryFromEnvironment("OVPANE_TEST_WINDOW"));
    _process.setArguments(arguments);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start();
    if (!_process.waitForStarted(10000)) {
        return;
    }
    QByteArray line;
    WaitUntil(
        [&] {
            _process.waitForReadyRead(50);
            line += _process.readAll();
            return line.contains('\n') || _process.state() == QProcess::NotRunning;
        },
        20);
    _id = line.trimmed().toUInt();
}

TestWindow::~TestWindow() {
    close();
}

void TestWindow::close() {
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
}

QProcessEnvironment AppEnvironment::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("OVPANE_PLATFORM"));
    return env;
}

RunResult RunOverpane(const QStringList& arguments, const QProcessEnvironment& environment,
                      double seconds) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(BinaryFromEnvironment("OVPANE_BINARY"), arguments);
    RunResult result;
    if (!process.waitForFinished(int(seconds * 1000))) {
        process.kill();
        process.waitForFinished();
        result.err = "timed out";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
