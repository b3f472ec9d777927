/*
 * Builds the historian options page and writes each control into App::options.historian. The
 * on/off box takes effect at once. The server text goes through HistorianFeed::setServer, and the
 * box reverts to the stored server when that call refuses it. The station and spool limit are
 * stored when their boxes are left. refresh() reloads every control from the options.
 */
#include "historian_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "vantor/core/app.h"
#include "vantor/engine/historian_feed.h"
#include "vantor/historian/settings.h"

namespace vantor {

namespace {

QLineEdit* box(const char* name, const char* caption) {
  auto* b = new QLineEdit;
  b->setObjectName(name);
  b->setAccessibleName(caption);
  return b;
}

}  // namespace

HistorianPage::HistorianPage(App& app, HistorianFeed& feed, QWidget* parent) : QWidget(parent), app_(app), feed_(feed) {
  auto* form = new QFormLayout(this);
  use_ = new QCheckBox("ヒストリアンに送る");
  use_->setObjectName("chkHistorian");
  use_->setAccessibleName("ヒストリアンに送る");
  form->addRow(use_);

  server_ = box("txtHistorianServer", "接続先");
  server_->setPlaceholderText("host=db.example dbname=plant user=vantor sslmode=verify-full");
  station_ = box("txtHistorianStation", "局名");
  // The placeholder shows the result of historian::hostName().
  station_->setPlaceholderText(QString::fromStdString(historian::hostName()));
  spool_ = box("txtHistorianSpool", "スプール上限 MB");
  for (auto [caption, edit] : {std::pair{"接続先", server_}, {"局名", station_}, {"スプール上限 MB", spool_}}) {
    auto* label = new QLabel(caption);
    label->setBuddy(edit);
    form->addRow(label, edit);
  }
  auto* note = new QLabel(
      "接続先は libpq の接続文字列か URI です。TLS には sslmode=verify-full と sslrootcert を勧めます。\n"
      "パスワードは接続先に書かず、~/.pgpass（本人だけが読めるファイル）か環境変数 PGPASSWORD に置きます。\n"
      "サーバーに届かない間の値はプログラムのフォルダーのスプールに残り、つながると順に送られます。");
  note->setWordWrap(true);
  form->addRow(note);

  // Stored as 1 or 0.
  connect(use_, &QCheckBox::toggled, this, [this](bool on) { app_.options.historian.use = on ? 1 : 0; });
  connect(server_, &QLineEdit::editingFinished, this, [this] {
    // The refusal's message takes the focus, which would finish the edit again.
    if (checking_) return;
    checking_ = true;
    // On refusal the box shows the server still held in the options again.
    if (!feed_.setServer(server_->text().toStdString()))
      server_->setText(QString::fromStdString(app_.options.historian.server));
    checking_ = false;
  });
  // Taken when the box is left, so that the sink is not remade at every key.
  connect(station_, &QLineEdit::editingFinished, this,
          [this] { app_.options.historian.station = station_->text().toStdString(); });
  connect(spool_, &QLineEdit::editingFinished, this,
          [this] { app_.options.historian.spoolLimitMb = spool_->text().toStdString(); });
}

void HistorianPage::refresh() {
  const HistorianOptions& h = app_.options.historian;
  // Stops the check from writing back through toggled; QLineEdit::setText emits no
  // editingFinished, so the text boxes need no blocker.
  const QSignalBlocker b(use_);
  use_->setChecked(h.use == 1);
  server_->setText(QString::fromStdString(h.server));
  station_->setText(QString::fromStdString(h.station));
  spool_->setText(QString::fromStdString(h.spoolLimitMb));
}

}  // namespace vantor
