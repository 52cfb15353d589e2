#include "about/UAbout.h"

#include "platform/ShellOpen.h"
#include "settings/AppContext.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace {
constexpr int kCaptionGap = 8;
// How often and how long the box looks for its frame after it is shown: ten seconds,
// for a manager on a busy machine. Until it is framed the user cannot move it, so
// centring it again then takes nothing from the user.
constexpr int kFrameCheckMs = 20;
constexpr int kFrameChecks = 500;
} // namespace

QIcon programIcon() {
    QIcon icon;
    // Size 48, for example, registers :/icons/48/plumora.png as the 48 × 48 picture; QIcon then
    // chooses among the registered sizes when it paints.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/plumora.png").arg(size), QSize(size, size));
    return icon;
}

TAboutForm::TAboutForm(AppContext& ctx, QWidget* parent, const QString& programFile)
    : QDialog(parent), m_ctx(ctx), m_flag(ctx.mainWindow, OpenFlag::About) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("バージョン情報"));
    buildControls();
    FormCreate(programFile);
    m_frameWatch.setInterval(kFrameCheckMs);
    connect(&m_frameWatch, &QTimer::timeout, this, &TAboutForm::watchFrame);
}

void TAboutForm::buildControls() {
    setFixedSize(311, 128);
    setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    m_imageMain = new QLabel(this);
    m_imageMain->setObjectName(QStringLiteral("ImageMain"));
    m_imageMain->setGeometry(12, 12, 64, 64);
    m_imageMain->setAccessibleName(QStringLiteral("アイコン"));
    m_labelTitle = new QLabel(this);
    m_labelTitle->setObjectName(QStringLiteral("LabelTitle"));
    m_labelTitle->setGeometry(92, 10, 210, 22);
    QFont title = font();
    title.setPointSize(12);
    title.setBold(true);
    m_labelTitle->setFont(title);
    m_labelVersion = new QLabel(this);
    m_labelVersion->setObjectName(QStringLiteral("LabelVersion"));
    m_labelVersion->setGeometry(92, 34, 210, 16);
    m_labelCopyLeft = new QLabel(this);
    m_labelCopyLeft->setObjectName(QStringLiteral("LabelCopyLeft"));
    m_labelCopyLeft->setGeometry(92, 52, 210, 16);
    m_label2 = new QLabel(QStringLiteral("ホームページ"), this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    // As wide as the real font draws the caption, and a gap before the link.
    const int captionWidth = std::max(70, m_label2->sizeHint().width());
    m_label2->setGeometry(12, 76, captionWidth, 16);
    m_label3 = new QLabel(this);
    m_label3->setObjectName(QStringLiteral("Label3"));
    const int linkLeft = 12 + captionWidth + kCaptionGap;
    m_label3->setGeometry(linkLeft, 76, 303 - linkLeft, 16);
    m_label3->setToolTip(QStringLiteral("ホームページを開く"));
    m_label3->setCursor(Qt::PointingHandCursor);
    QFont link = font();
    link.setUnderline(true);
    m_label3->setFont(link);
    QPalette blue = m_label3->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    m_label3->setPalette(blue);
    m_label3->installEventFilter(this);
    // Where the box says that the link could not be opened, beside the button.
    m_labelOpenError = new QLabel(this);
    m_labelOpenError->setObjectName(QStringLiteral("LabelOpenError"));
    m_labelOpenError->setGeometry(12, 96, 210, 28);
    m_labelOpenError->setWordWrap(true);
    QPalette red = m_labelOpenError->palette();
    red.setColor(QPalette::WindowText, Qt::darkRed);
    m_labelOpenError->setPalette(red);
    m_labelOpenError->hide();
    m_btnCancel = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel->setObjectName(QStringLiteral("BtnCancel"));
    m_btnCancel->setGeometry(228, 98, 75, 24);
    m_btnCancel->setDefault(true);
    connect(m_btnCancel, &QPushButton::clicked, this, &TAboutForm::BtnCancelClick);
}

void TAboutForm::FormCreate(const QString& programFile) {
    // The icon is drawn from its largest made size down to the 64 × 64 area.
    QPixmap picture(64, 64);
    // A new QPixmap has undefined content, which would show through the transparent parts of the
    // icon.
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the label.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        programIcon().paint(&painter, QRect(0, 0, 64, 64));
    }
    m_imageMain->setPixmap(picture);

    m_version =
        ReadVersionInfo(programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile);
    m_labelTitle->setText(m_version.ProductName);
    m_labelVersion->setText(QStringLiteral("バージョン ") + m_version.FileVersion);
    m_labelCopyLeft->setText(QStringLiteral("作者 ") + m_version.LegalCopyright);
    m_label3->setText(homePage());
    m_label3->setAccessibleName(homePage());
    // Copies the shown texts for screen readers, so it has to follow the setText calls.
    for (QLabel* l : {m_labelTitle, m_labelVersion, m_labelCopyLeft})
        l->setAccessibleName(l->text());
}

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centre();
    // Under a window manager the frame is not known at the first show, so the box was
    // centred by its inside and sat off centre by half the title bar. Once the frame
    // is there it is centred again, by its frame; without a manager nothing changes.
    m_frameChecks = 0;
    m_frameWatch.start();
}

void TAboutForm::centre() {
    centreOver(*this, m_ctx.mainWindow ? m_ctx.mainWindow->widget() : nullptr);
    m_centredSize = frameGeometry().size();
}

void TAboutForm::watchFrame() {
    if (frameGeometry().size() != m_centredSize) {
        centre();
        m_frameWatch.stop();
    } else if (++m_frameChecks >= kFrameChecks) {
        m_frameWatch.stop();
    }
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, which is valid for mouse events. Other events and other
    // buttons go on to QDialog.
    if (watched == m_label3 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label3Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::Label3Click() {
    const QUrl page(homePage());
    if (shellOpen(page)) {
        m_labelOpenError->hide();
        return;
    }
    // The address is in the link already; the whole text is the label's hint.
    const QString message = noShellHandlerMessage(QStringLiteral("ホームページ"), page);
    m_labelOpenError->setText(QStringLiteral("ホームページを開くプログラムがありません"));
    m_labelOpenError->setToolTip(message);
    m_labelOpenError->setAccessibleName(message);
    m_labelOpenError->show();
}

void TAboutForm::BtnCancelClick() {
    close();
}

void TAboutForm::done(int result) {
    // On a visible dialog, close() leads here through QDialog's close event and reject(), so the
    // button, the title bar and Escape all release the flag.
    m_flag.release();
    QDialog::done(result);
}
