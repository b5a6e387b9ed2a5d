// The utility library's windows as people see them: the task runner mid-run and after a
// failure, with its second line, the progress dialog and the splash window.
#include "Screenshots.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/Translate.h"
#include "ui/ControlId.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

using Desktop::Screenshots::Camera;
using PelkUtilities::IBuilder;
using PelkUtilities::RefPtr;

namespace {

// Presses a button of the runner's dialog once its stages are over; shot first when asked.
void finishRun(IBuilder& builder, int buttonId, std::function<void()> beforePressing = {}) {
    // The timer has no parent and deletes itself once it has pressed the button. finishRun is
    // called before run, which returns only once the dialog closes, so the presses come from ticks
    // delivered while run is in progress.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&builder, timer, buttonId, beforePressing] {
        QWidget* window = builder.getWindow();
        auto* button = window ? Desktop::findControl<QPushButton>(window, buttonId) : nullptr;
        // There is no window yet, or the button is still greyed while stages run, so the next tick
        // tries again.
        if (button == nullptr || !button->isEnabled())
            return;
        // Stopped before the shot and the click so that no later tick presses a second time.
        timer->stop();
        timer->deleteLater();
        if (beforePressing)
            beforePressing();
        button->click();
    });
    timer->start(20);
}

// Button ids that finishRun looks up in the runner's dialog.
constexpr int kOk = 1;
constexpr int kCancel = 2;

} // namespace

// The texts the program hands to these windows, translated as it translates them, so that
// the pictures drawn in another language show what a person would see.
std::string tr(const char* english) {
    return PelkUtilities::translate(english);
}

QUORLIN_SCREENSHOT(builder_running) {
    // Five stages, all succeeding. Only the second changes what is shown: after processMessages
    // paints its text and 40 %, it photographs the window from inside its own task.
    RefPtr<IBuilder> builder = getPelkFactory()->createBuilder();
    builder->addTask(tr("Allocating container").c_str(), [](IBuilder*) { return true; });
    builder->addTask(tr("Filling container with random data").c_str(), [&camera](IBuilder* self) {
        self->setStageText(tr("Filling container with random data...").c_str());
        self->setProgress(40);
        self->processMessages();
        camera.shoot(self->getWindow(), "builder-running");
        return true;
    });
    builder->addTask(tr("Mounting container").c_str(), [](IBuilder*) { return true; });
    builder->addTask(tr("Formatting container").c_str(), [](IBuilder*) { return true; });
    builder->addTask(tr("Unmounting container").c_str(), [](IBuilder*) { return true; });
    // This shot is taken after every stage has run, just before OK is pressed.
    finishRun(*builder, kOk, [&] { camera.shoot(builder->getWindow(), "builder-done"); });
    builder->run(nullptr, tr("Creating container...").c_str());
}

QUORLIN_SCREENSHOT(builder_failed) {
    RefPtr<IBuilder> builder = getPelkFactory()->createBuilder();
    builder->addTask(tr("Allocating container").c_str(), [](IBuilder*) { return true; });
    // Returning false stops the run at this stage with its bar at 73. The later stages never run,
    // and the dialog waits with the failed stage showing.
    builder->addTask(tr("Filling container with random data").c_str(), [](IBuilder* self) {
        self->setStageText(tr("Filling container with random data...").c_str());
        self->setProgress(73);
        return false;
    });
    builder->addTask(tr("Mounting container").c_str(), [](IBuilder*) { return true; });
    builder->addTask(tr("Formatting container").c_str(), [](IBuilder*) { return true; });
    // A failed run waits for a button; Cancel closes it after the picture is taken.
    finishRun(*builder, kCancel, [&] { camera.shoot(builder->getWindow(), "builder-failed"); });
    builder->run(nullptr, tr("Creating container...").c_str());
}

QUORLIN_SCREENSHOT(builder_second_line) {
    RefPtr<IBuilder> builder = getPelkFactory()->createBuilder();
    // Turned on before run so the dialog opens with the second text and bar.
    builder->showSecondLine(true);
    builder->addTask(tr("Wiping files").c_str(), [&camera](IBuilder* self) {
        self->setStageText((tr("Wiping") + " \"tax-2025.pdf\"...").c_str());
        self->setProgress(55);
        self->setStageText2("/home/ann/Documents/tax-2025.pdf");
        self->setProgress2(30);
        self->processMessages();
        camera.shoot(self->getWindow(), "builder-second-line");
        return true;
    });
    builder->addTask(tr("Cleanup...").c_str(), [](IBuilder*) { return true; });
    // There is no final picture; the only shot is taken inside the first task.
    finishRun(*builder, kOk);
    builder->run(nullptr, tr("Wiping...").c_str());
}

// The algorithm change's window, with the title that is longest in German.
QUORLIN_SCREENSHOT(progress_dialog) {
    // Never run: the dialog is filled in and photographed as it stands.
    RefPtr<PelkUtilities::IProgressDialog> dialog = getPelkFactory()->createProgressDialog(nullptr);
    // The title is set first, so any widening it causes is in place before the text, bar and shot.
    dialog->setTitle(tr("Changing cryptographic algorithm...").c_str());
    dialog->setText(PelkUtilities::translated("%1% done").arg(31).toUtf8().constData());
    // On a range of 0 to 120, position 37 fills about 31 % of the bar, the same figure the text
    // shows.
    dialog->setRange(0, 120);
    dialog->setPos(37);
    camera.shoot(dialog->getWindow(), "progress-dialog");
}

// Start-up artwork drawn here: the program brings its own picture as a resource.
QByteArray splashArtwork() {
    // A 480 by 270 picture painted here and encoded as PNG bytes, so the splash is fed through
    // loadFromMemory as it would be with real data.
    QImage image(480, 270, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 480, 270);
    background.setColorAt(0, QColor(0x0b, 0x2a, 0x4a));
    background.setColorAt(1, QColor(0x13, 0x4e, 0x7c));
    p.fillRect(image.rect(), background);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QPointF(400, 60), 140, 140);
    QFont title("DejaVu Sans", 34, QFont::Bold);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(36, 120, 420, 56), Qt::AlignLeft | Qt::AlignVCenter, "Quorlin");
    QFont subtitle("DejaVu Sans", 12);
    p.setFont(subtitle);
    p.setPen(QColor(0xcf, 0xe3, 0xf6));
    p.drawText(QRect(38, 176, 420, 24), Qt::AlignLeft | Qt::AlignVCenter,
               "Encrypted disks for your files");
    p.drawText(QRect(38, 230, 420, 20), Qt::AlignLeft | Qt::AlignVCenter, "Version 1.3.1");
    // The painter must end before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QUORLIN_SCREENSHOT(splash) {
    PelkUtilities::ISplash* splash = getPelkFactory()->createSplash();
    const QByteArray art = splashArtwork();
    // The byte count is narrowed to int, the type loadFromMemory takes.
    splash->loadFromMemory(art.constData(), static_cast<int>(art.size()));
    splash->show(true);
    // dynamic_cast yields null unless the object behind ISplash is also a QWidget.
    camera.shoot(dynamic_cast<QWidget*>(splash), "splash"); // the splash window itself
    // In CSplash, close deletes the object, so splash must not be used after this line.
    splash->close();
}
