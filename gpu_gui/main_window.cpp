/*
 * Lays out the customer's window and carries messages between its widgets, the run controller and
 * the live view. The constructor fills in missing options, creates the controller, builds the
 * widgets, connects the controller's signals to them, and then starts the live readings and the
 * background card search. The cards found come back through the event loop, fill the card choice
 * and move the monitor to the selected one. Starting a test turns the current choices into one
 * request for the controller, whose signals then drive the labels, bars, log and buttons. Closing
 * takes two passes, so that the controller can finish first.
 */
#include "gpu_gui/main_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/util.hpp"
#include "gpu_gui/gui_files.hpp"
#include "gpu_gui/live_view.hpp"
#include "gpu_gui/run_controller.hpp"
#include "gpu_gui/style.hpp"
#include "report/naming.hpp"
#include "inventory/gpu_list.hpp"
#include "history/history.hpp"
#include "sensors/monitor.hpp"

namespace orv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// With `wrap` the text breaks into lines and the label grows no wider than 700 px; without it the
// text stays on one line and its full length counts in the window's width.
QLabel* muted(const QString& text, bool wrap = false) {
  auto* l = new QLabel(text);
  l->setProperty("role", "muted");
  if (wrap) {
    l->setWordWrap(true);
    l->setMaximumWidth(700);
  }
  return l;
}

// Only targets with "://" or a leading "mailto:" are parsed as addresses. Anything else is taken
// as a file path, because parsing "C:/x/a.html" as an address would read the drive letter as a
// scheme.
bool open_with_desktop(const QString& target) {
  QUrl url = target.contains("://") || target.startsWith("mailto:") ? QUrl(target) : QUrl::fromLocalFile(target);
  return QDesktopServices::openUrl(url);
}

}  // namespace

// The position in this list is also the button id in build_options(), the index in on_profile()
// and the one start() reads the minutes from. build_options() preselects position 1 (20 minutes),
// so inserting an entry before it changes the default.
const std::vector<Profile>& run_profiles() {
  static const std::vector<Profile> p = {
      {"rapido", "Rápido", 10, "Triagem rápida: todos os testes básicos em cerca de 10 minutos."},
      {"padrao", "Padrão", 20, "Recomendado: todos os testes básicos em cerca de 20 minutos."},
      {"completo", "Completo", 40,
       "Mais tempo em cada teste (cerca de 40 minutos), para achar falhas que só aparecem com a placa quente."},
  };
  return p;
}

// start() finds the key by comparing the label shown in the box, so the labels must stay different
// from each other.
const std::vector<std::pair<const char*, const char*>>& intensity_choices() {
  static const std::vector<std::pair<const char*, const char*>> c = {
      {"normal", "Normal"}, {"maxima", "Máxima"}, {"extrema", "Extrema"}};
  return c;
}

// The chosen text itself goes into the run request, "Tela cheia" included. Rewording an entry
// therefore changes the value the controller receives, not just what the customer reads.
const std::vector<const char*>& resolution_choices() {
  static const std::vector<const char*> r = {"1280x720", "1920x1080", "2560x1440", "Tela cheia"};
  return r;
}

QImage reduce_logo(const QImage& image) {
  if (image.width() <= 120) return image;
  const int k = std::max(1, image.width() / 90);
  // Rounded up, so a partial last step still gives a pixel and the source index stays inside the
  // image. A width of 365 gives k = 4 and w = 92; the last column reads x = 91 * 4 = 364, the
  // final source column.
  const int w = (image.width() + k - 1) / k, h = (image.height() + k - 1) / k;
  QImage src = image.convertToFormat(QImage::Format_ARGB32);
  QImage out(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.setPixel(x, y, src.pixel(x * k, y * k));
  return out;
}

// Each empty option is filled on its own, but the prompts are taken as a block: a caller who
// supplies them must supply every dialog the window uses.
GuiOptions with_defaults(GuiOptions o, QWidget* parent) {
  if (!o.opener) o.opener = open_with_desktop;
  if (!o.list_gpus) o.list_gpus = [] { return list_gpus(); };
  if (!o.make_monitor)
    o.make_monitor = [](const std::optional<GpuEntry>& gpu) {
      return std::make_unique<Monitor>(0, 1.0, std::nullopt, gpu);
    };
  if (!o.import_error) o.import_error = [] { return std::string(); };
  if (!o.prompts) {
    // The dialogs hold a guarded pointer rather than a plain one: if the window is gone when one
    // is opened, the pointer reads as null and the box opens without a parent.
    QPointer<QWidget> p(parent);
    Prompts pr;
    pr.confirm = [p](const QString& t, const QString& s) {
      return QMessageBox::question(p, t, s, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
             QMessageBox::Ok;
    };
    // Only a press on Yes gives true. No is the default button, so Enter or closing the box leaves
    // things as they are, unlike confirm above, where Enter accepts.
    pr.ask_yes_no = [p](const QString& t, const QString& s) {
      return QMessageBox::question(p, t, s, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    pr.info = [p](const QString& t, const QString& s) { QMessageBox::information(p, t, s); };
    pr.warning = [p](const QString& t, const QString& s) { QMessageBox::warning(p, t, s); };
    pr.error = [p](const QString& t, const QString& s) { QMessageBox::critical(p, t, s); };
    o.prompts = pr;
  }
  return o;
}

MainWindow::MainWindow(GuiOptions options) : QWidget(nullptr) {
  opts_ = with_defaults(std::move(options), this);
  setObjectName("root");
  setWindowTitle(QString::fromUtf8(APP_NAME.data(), static_cast<qsizetype>(APP_NAME.size())));
  setStyleSheet(ui::style_sheet());

  // The controller must exist before build(), because build_buttons() ends in set_buttons(), which
  // asks it for the last report and the output folder. The connections must follow build(), since
  // they need the labels and bars it creates.
  ctl_ = new RunController(opts_, this);
  build();

  connect(ctl_, &RunController::log_line, this, &MainWindow::log_line);
  connect(ctl_, &RunController::status_changed, status_, &QLabel::setText);
  connect(ctl_, &RunController::description_changed, desc_, &QLabel::setText);
  connect(ctl_, &RunController::test_progress, test_bar_, &QProgressBar::setValue);
  connect(ctl_, &RunController::overall_progress, overall_bar_, &QProgressBar::setValue);
  connect(ctl_, &RunController::fps_text, fps_, &QLabel::setText);
  connect(ctl_, &RunController::overall_text, overall_, &QLabel::setText);
  connect(ctl_, &RunController::buttons_changed, this, &MainWindow::set_buttons);

  // Created after build(), which fills live_fields_; earlier the array would hold null pointers.
  // The callback turns false as soon as a stop is requested, even while the worker is still
  // running.
  live_ = new LiveView(opts_, live_fields_, [this] { return ctl_->worker_running() && !ctl_->stopping(); }, this);
  connect(live_, &LiveView::log_line, this, &MainWindow::log_line);
  connect(live_, &LiveView::stop_requested, this, &MainWindow::stop);
  connect(ctl_, &RunController::run_started, live_, &LiveView::reset_alerts);
  // The choice stays on record in the run's event log, beside the report.
  connect(live_, &LiveView::continued_hot, this, [this](double worst) {
    // Without an output folder there is nowhere to write, and the choice is not recorded here.
    if (auto dir = ctl_->outdir()) {
      Logger log(*dir / "eventos.log");
      log(fmt::format("AVISO: o cliente optou por continuar o teste com a temperatura {:.0f} °C acima do limite "
                      "do fabricante.",
                      worst));
    }
  });
  // Until a card is chosen the monitor reads whatever card it finds first.
  live_->select(std::nullopt);

  fit_window();
  load_gpus();
}

MainWindow::~MainWindow() = default;

// The lister is copied, so the background job doesn't read the window's options. The result is
// posted to the application object and the window pointer is tested there, on the UI thread, just
// before use.
void MainWindow::load_gpus() {
  QPointer<MainWindow> self(this);
  auto lister = opts_.list_gpus;
  work_.run([self, lister] {
    std::vector<GpuEntry> gpus;
    try {
      // If the lister throws, `gpus` stays empty and is still delivered, so the box changes from
      // the searching text to "Nenhuma GPU detectada" instead of waiting forever.
      gpus = lister();
    } catch (...) {
    }
    QMetaObject::invokeMethod(
        qApp, [self, gpus] {
          if (self) self->set_gpus(gpus);
        },
        Qt::QueuedConnection);
  });
}

// Returns the frame to be placed in a layout and hands the inner widget back through `body`. That
// widget has no layout yet; the caller's build function must install one.
QWidget* MainWindow::card(const QString& title, QWidget*& body) {
  auto* frame = new QFrame;
  frame->setProperty("role", "card");
  auto* v = new QVBoxLayout(frame);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* t = new QLabel(title);
  t->setProperty("role", "cardtitle");
  t->setContentsMargins(12, 8, 12, 2);
  v->addWidget(t);
  body = new QWidget;
  body->setObjectName("cardBody");
  // The selector names the object, so the transparent background applies to this widget and is not
  // inherited by the labels and boxes placed inside it.
  body->setStyleSheet("QWidget#cardBody { background: transparent; }");
  body->setContentsMargins(12, 2, 12, 10);
  v->addWidget(body);
  return frame;
}

void MainWindow::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 8);
  outer->setSpacing(0);
  // Everything above the buttons scrolls when the screen is too short for
  // it (large scale factors), so the buttons and contacts stay visible and
  // nothing is squeezed over its neighbour.
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget;
  content_->setObjectName("content");
  content_->setStyleSheet(QString("QWidget#content { background: %1; }").arg(ui::BG));
  auto* root = new QVBoxLayout(content_);
  root->setContentsMargins(18, 10, 18, 0);
  root->setSpacing(6);
  scroll_->setWidget(content_);
  // The stretch of 1 gives all spare height to the scrolled part; the bottom row added later has
  // none and keeps its natural height.
  outer->addWidget(scroll_, 1);

  build_header(root);
  // One variable serves all four cards: each card() call overwrites it, so the matching build
  // function has to run before the next card is made.
  QWidget* body = nullptr;
  root->addWidget(card("1. Placa de vídeo", body));
  build_card_choice(body);
  root->addWidget(card("2. Configuração do teste", body));
  build_options(body);
  root->addWidget(card("Leitura da placa (ao vivo)", body));
  build_live_fields(body);
  root->addWidget(card("Andamento", body));
  build_progress(body);

  log_ = new QTextEdit;
  log_->setObjectName("log");
  log_->setReadOnly(true);
  log_->setLineWrapMode(QTextEdit::WidgetWidth);
  log_->setWordWrapMode(QTextOption::WordWrap);
  log_->setMinimumHeight(QFontMetrics(log_->font()).lineSpacing() * 4 + 10);
  root->addWidget(log_, 1);
  // The buttons and the contacts stay below the scrolled part.
  auto* bottom = new QWidget;
  auto* root_bottom = new QVBoxLayout(bottom);
  root_bottom->setContentsMargins(18, 0, 18, 0);
  outer->addWidget(bottom);
  // This first message needs log_ to exist already, so it can't move above the creation of the
  // log.
  log_line("Durante o teste a tela pode piscar e a placa trabalha com carga máxima. Feche outros programas e não use o "
           "computador até terminar.");
  build_buttons(root_bottom);
  build_footer(root_bottom);
}

void MainWindow::build_header(QVBoxLayout* root) {
  auto* header = new QHBoxLayout;
  QImage img;
  // The small picture is tried first. A file that is missing or fails to load leaves the image
  // null and the loop goes on; if both fail, the header shows only the titles and no window icon
  // is set.
  for (const char* name : {"logo_small.png", "logo.png"}) {
    if (auto p = find_asset(name); p && img.load(QString::fromStdString(path_utf8(*p)))) break;
    img = QImage();
  }
  if (!img.isNull()) {
    logo_ = reduce_logo(img);
    QPixmap pm = QPixmap::fromImage(logo_);
    QApplication::setWindowIcon(QIcon(pm));
    auto* logo = new QLabel;
    logo->setObjectName("logo");
    logo->setPixmap(pm);
    header->addWidget(logo);
    header->addSpacing(12);
  }
  auto* titles = new QVBoxLayout;
  auto* title = new QLabel("Teste de Placa de Vídeo");
  title->setObjectName("title");
  titles->addWidget(title);
  titles->addWidget(muted(QString("Orvalen Assistência Técnica  ·  teste de estresse e relatório da sua placa  ·  v%1")
                              .arg(QString::fromUtf8(APP_VERSION.data(), static_cast<qsizetype>(APP_VERSION.size())))));
  header->addLayout(titles);
  header->addStretch();
  root->addLayout(header);
}

void MainWindow::build_card_choice(QWidget* body) {
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  gpu_ = new QComboBox;
  gpu_->setObjectName("gpuChoice");
  // start() recognises this placeholder, and the one for an empty list, by their first word.
  // Changing "Procurando" or "Nenhuma" here or in set_gpus() without changing start() would let a
  // test begin with no card chosen.
  gpu_->addItem("Procurando GPUs…");
  v->addWidget(gpu_);
  gpu_info_ = muted("");
  gpu_info_->setObjectName("gpuInfo");
  v->addWidget(gpu_info_);
  v->addWidget(muted("Dica: para ver sensores adicionais (clock da memória, consumo, tensão e outros), abra o GPU-Z "
                     "antes de iniciar o teste e deixe-o aberto.",
                     true));
  // `activated` fires only when the customer picks an entry, not when code changes the box. That
  // is why set_gpus() calls on_gpu_selected() itself.
  connect(gpu_, &QComboBox::activated, this, [this](int) { on_gpu_selected(); });
}

void MainWindow::build_options(QWidget* body) {
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  profiles_ = new QButtonGroup(this);
  profiles_->setExclusive(true);
  int i = 0;
  for (const auto& p : run_profiles()) {
    auto* b = new QPushButton(QString("%1\n%2 min").arg(p.name).arg(p.minutes));
    b->setProperty("role", "profile");
    b->setObjectName(QString("profile_") + p.key);
    b->setCheckable(true);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // Ids count up from 0 in list order, so an id can be used directly as an index into
    // run_profiles().
    profiles_->addButton(b, i++);
    row->addWidget(b, 1);
  }
  v->addLayout(row);
  profile_desc_ = muted("", true);
  profile_desc_->setContentsMargins(0, 6, 0, 6);
  v->addWidget(profile_desc_);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->addWidget(new QLabel("Intensidade da carga"), 0, 0);
  grid->addWidget(new QLabel("Resolução do teste"), 0, 1);
  intensity_ = new QComboBox;
  intensity_->setObjectName("intensity");
  for (const auto& [k, label] : intensity_choices()) intensity_->addItem(label, QString(k));
  intensity_->setMinimumContentsLength(22);
  resolution_ = new QComboBox;
  resolution_->setObjectName("resolution");
  for (const char* r : resolution_choices()) resolution_->addItem(r);
  resolution_->setMinimumContentsLength(18);
  grid->addWidget(intensity_, 1, 0);
  grid->addWidget(resolution_, 1, 1);
  grid->addWidget(muted("Normal: uso típico · Máxima: bem pesado · Extrema: limite da placa (pode travar placas com "
                        "defeito, e isso fica registrado).",
                        true),
                  2, 0, 1, 2);
  // The empty third column takes the spare width, so the two boxes stay side by side at the left
  // instead of stretching across the window.
  grid->setColumnStretch(2, 1);
  v->addLayout(grid);
  connect(profiles_, &QButtonGroup::idClicked, this, &MainWindow::on_profile);
  // Checking a button from code doesn't emit idClicked, so the description has to be filled in by
  // the direct call that follows.
  profiles_->button(1)->setChecked(true);
  on_profile(1);
}

void MainWindow::build_live_fields(QWidget* body) {
  auto* h = new QHBoxLayout(body);
  h->setContentsMargins(0, 0, 0, 0);
  // The order is a contract with LiveView, which receives these labels by position: a caption
  // moved here alone would stand over another reading.
  const char* captions[] = {"Temperatura", "Hotspot", "Uso", "Clock", "Consumo"};
  for (int i = 0; i < 5; ++i) {
    auto* cell = new QVBoxLayout;
    cell->addWidget(muted(captions[i]), 0, Qt::AlignHCenter);
    auto* value = new QLabel("—");
    value->setProperty("role", "live");
    value->setObjectName(QString("live_%1").arg(i));
    cell->addWidget(value, 0, Qt::AlignHCenter);
    live_fields_[static_cast<std::size_t>(i)] = value;
    h->addLayout(cell, 1);
  }
}

void MainWindow::build_progress(QWidget* body) {
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  status_ = new QLabel("Pronto para iniciar.");
  status_->setObjectName("status");
  v->addWidget(status_);
  desc_ = muted("", true);
  v->addWidget(desc_);
  v->addSpacing(6);
  test_bar_ = new QProgressBar;
  test_bar_->setObjectName("testbar");
  // The controller's progress signals go straight into setValue(), so they must be percentages; a
  // value outside 0 to 100 is ignored by the bar.
  test_bar_->setRange(0, 100);
  test_bar_->setValue(0);
  v->addWidget(test_bar_);
  v->addSpacing(2);
  fps_ = muted("");
  v->addWidget(fps_);
  v->addSpacing(4);
  overall_bar_ = new QProgressBar;
  overall_bar_->setObjectName("overall");
  overall_bar_->setRange(0, 100);
  overall_bar_->setValue(0);
  v->addWidget(overall_bar_);
  v->addSpacing(2);
  overall_ = muted("");
  v->addWidget(overall_);
}

void MainWindow::build_buttons(QVBoxLayout* root) {
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 4, 0, 6);
  start_btn_ = new QPushButton("▶  Iniciar teste");
  start_btn_->setObjectName("start");
  stop_btn_ = new QPushButton("■  Parar");
  stop_btn_->setObjectName("stop");
  report_btn_ = new QPushButton("Abrir relatório");
  folder_btn_ = new QPushButton("Abrir pasta");
  bar->addWidget(start_btn_);
  bar->addSpacing(8);
  bar->addWidget(stop_btn_);
  bar->addStretch();
  bar->addWidget(report_btn_);
  bar->addSpacing(8);
  bar->addWidget(folder_btn_);
  root->addLayout(bar);
  connect(start_btn_, &QPushButton::clicked, this, &MainWindow::start);
  connect(stop_btn_, &QPushButton::clicked, this, &MainWindow::stop);
  connect(report_btn_, &QPushButton::clicked, this, [this] { ctl_->open_report(); });
  connect(folder_btn_, &QPushButton::clicked, this, [this] { ctl_->open_folder(); });
  // Sets the idle state from the start. It touches all four buttons, so it must come after the
  // last of them is created.
  set_buttons(false);
}

// The shop's contacts.
void MainWindow::build_footer(QVBoxLayout* root) {
  auto* foot = new QHBoxLayout;
  foot->addStretch();
  foot->addWidget(muted("Dúvidas ou problemas? Fale com a Orvalen:"));
  auto link = [this](const QString& text, const QString& target) {
    // All three values go into a single arg() call, which replaces the markers in one pass. With
    // chained calls, a "%2F" inside the address would be taken for marker 2. Escaping keeps quotes
    // and ampersands from breaking the link's markup.
    auto* l = new QLabel(QString("<a href=\"%1\" style=\"color:%2;\">%3</a>")
                             .arg(target.toHtmlEscaped(), ui::ACC, text.toHtmlEscaped()));
    l->setProperty("role", "link");
    l->setCursor(Qt::PointingHandCursor);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label doesn't open links by itself; a click only emits this signal, so every contact
    // goes through the configurable opener.
    connect(l, &QLabel::linkActivated, this, [this](const QString& t) { opts_.opener(t); });
    return l;
  };
  foot->addSpacing(8);
  foot->addWidget(link("WhatsApp " + q(contato_fone()), q(whatsapp_url())));
  foot->addSpacing(8);
  foot->addWidget(link(q(contato_email()), "mailto:" + q(contato_email())));
  foot->addStretch();
  root->addLayout(foot);
}

// Replaces the whole list, so it can be called again. The label is refitted at the end because the
// new entries can change the size the content asks for.
void MainWindow::set_gpus(const std::vector<GpuEntry>& gpus) {
  gpus_ = gpus;
  gpu_->clear();
  if (gpus_.empty()) {
    gpu_->addItem("Nenhuma GPU detectada");
  } else {
    for (const auto& g : gpus_) gpu_->addItem(q(g.label));
  }
  if (auto d = default_gpu(gpus_)) gpu_->setCurrentText(q(d->label));
  else gpu_->setCurrentIndex(0);
  on_gpu_selected();
  fit_window();
}

// The label is the identity of a card: the first entry whose text matches the box is returned.
// Placeholder texts match none and give an empty result.
std::optional<GpuEntry> MainWindow::selected_gpu() const {
  const std::string text = gpu_->currentText().toStdString();
  for (const auto& g : gpus_)
    if (g.label == text) return g;
  return std::nullopt;
}

void MainWindow::on_gpu_selected() {
  auto gpu = selected_gpu();
  // Comes before show_card_history(), which reads the card's facts from the monitor that this call
  // leaves in place. The text is also set first, as the history line is later appended to it.
  live_->select(gpu);
  if (!gpu) gpu_info_->setText("");
  else if (gpu->integrated) gpu_info_->setText("GPU integrada ao processador: o teste vai usar essa GPU.");
  else gpu_info_->setText("GPU dedicada selecionada.");
  show_card_history();
}

void MainWindow::show_card_history() {
  // Looked up off the UI thread; a later choice of card outdates the answer.
  const int ticket = ++history_ticket_;
  // Read here on the UI thread and copied into the job, which then needs neither the monitor nor
  // the window. Without a monitor the lookup gets an empty object.
  const LabelMap facts = live_->monitor() ? live_->monitor()->static_info() : Json::object();
  QPointer<MainWindow> self(this);
  work_.run([self, ticket, facts, db = opts_.history_db] {
    auto line = card_seen_line(facts, db);
    if (!line) return;
    QMetaObject::invokeMethod(
        qApp, [self, ticket, text = *line] {
          if (!self || ticket != self->history_ticket_) return;
          const QString info = self->gpu_info_->text();
          self->gpu_info_->setText(info.isEmpty() ? q(text) : info + "\n" + q(text));
        },
        Qt::QueuedConnection);
  });
}

void MainWindow::on_profile(int index) {
  const auto& p = run_profiles();
  if (index >= 0 && index < static_cast<int>(p.size())) profile_desc_->setText(p[static_cast<std::size_t>(index)].description);
}

void MainWindow::start() {
  // The checks run from cheapest to last consent: a run already going, no card yet, missing
  // components, then the customer's confirmation. Leaving at any of them changes nothing.
  if (ctl_->running()) return;
  const QString choice = gpu_->currentText();
  if (choice.startsWith("Procurando") || choice.startsWith("Nenhuma")) {
    opts_.prompts->info("Placa de vídeo",
                        "Aguarde a detecção da placa de vídeo terminar (ou verifique se o driver está instalado).");
    return;
  }
  if (std::string e = opts_.import_error(); !e.empty()) {
    opts_.prompts->error("Componentes ausentes", q(e));
    return;
  }
  const QString confirm = QStringList{"O teste vai usar a placa de vídeo no máximo por vários minutos.", "",
                                      "• Salve seus trabalhos e feche os outros programas.",
                                      "• A tela pode piscar ou ficar preta por instantes.",
                                      "• Não use o computador até o fim.", "", "Deseja iniciar?"}
                              .join("\n");
  if (!opts_.prompts->confirm("Iniciar teste", confirm)) return;
  RunRequest req;
  req.gpu = selected_gpu();
  req.gpus = gpus_;
  // checkedId() is -1 when no button is checked; the lower bound turns that into the first profile
  // instead of a huge index.
  const int p = std::max(0, profiles_->checkedId());
  req.minutes = run_profiles()[static_cast<std::size_t>(p)].minutes;
  // Stays in force if no label matches the box, so the request always carries a key.
  req.intensity = "normal";
  for (const auto& [k, label] : intensity_choices())
    if (intensity_->currentText() == label) req.intensity = k;
  req.resolution = resolution_->currentText().toStdString();
  ctl_->start(req);
  // On a short screen the choices fill the view: once the run starts, the
  // progress and the log below them are what the customer watches.
  if (ctl_->running()) scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
}

void MainWindow::stop() { ctl_->stop(); }

// The report button needs a finished HTML file, the folder button only an output folder, so a run
// that left a folder but no report enables just the latter. Both stay off during a run.
void MainWindow::set_buttons(bool running) {
  start_btn_->setEnabled(!running);
  // While the report is rebuilt there is nothing left to stop.
  stop_btn_->setEnabled(running && !ctl_->recovering());
  report_btn_->setEnabled(!running && ctl_->last_html().has_value());
  folder_btn_->setEnabled(!running && ctl_->outdir().has_value());
}

// Writes through a cursor of its own, which works although the view is read-only for the customer.
// The line break goes before each entry except the first, so the log never ends in an empty line.
// The time is that of arrival here.
void MainWindow::log_line(const QString& text, const QString& tag) {
  const QString line = "[" + QTime::currentTime().toString("HH:mm:ss") + "] " + text;
  QTextCursor c(log_->document());
  c.movePosition(QTextCursor::End);
  QTextCharFormat f;
  f.setForeground(QColor(ui::tag_colour(tag)));
  if (!log_->document()->isEmpty()) c.insertText("\n");
  c.insertText(line, f);
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

QMargins MainWindow::frame_allowance() { return QMargins(8, 32, 8, 8); }

// Falls back from the window's own screen to the primary one, and to a fixed 1280 x 800 area when
// there is no screen at all.
void MainWindow::fit_window() {
  QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  fit_window(scr ? scr->availableGeometry() : QRect(0, 0, 1280, 800));
}

void MainWindow::fit_window(const QRect& area) {
  if (auto* l = layout()) l->activate();
  // The scrolling part asks for its whole content.
  const QSize inner = content_->sizeHint();
  // The layout's hint counts the scroll area at its own, usually smaller, hint. Subtracting that
  // and adding the content's height gives the height at which nothing needs scrolling.
  const QSize need(std::max(sizeHint().width(), inner.width() + 20),
                   sizeHint().height() - scroll_->sizeHint().height() + inner.height());
  // The title bar and borders count against the free area too. Windows
  // tells their size as soon as the native window exists; a desktop that
  // draws them only once the window is shown tells nothing before, so at
  // least the allowance is kept.
  winId();
  QMargins frame = frame_allowance();
  if (QWindow* handle = windowHandle()) {
    const QMargins told = handle->frameMargins();
    frame = QMargins(std::max(frame.left(), told.left()), std::max(frame.top(), told.top()),
                     std::max(frame.right(), told.right()), std::max(frame.bottom(), told.bottom()));
  }
  const int room_w = std::max(0, area.width() - frame.left() - frame.right());
  const int room_h = std::max(0, area.height() - frame.top() - frame.bottom());
  // On a short screen (a laptop at 125 % or 150 %) the usual minimum would
  // push the buttons and the contacts below its edge: the minimum gives
  // way, and the part above the buttons scrolls.
  setMinimumSize(std::min(700, room_w), std::min(520, room_h));
  // For an area of 1280 x 800 and the bare allowance, the room is 1264 x 760. A content need of
  // 700 x 900 gives a width of 780 and a height cut from 930 to 760. The upper limit is never
  // below the lower one, as std::clamp requires.
  const int w = std::clamp(std::max(need.width() + 20, 780), minimumWidth(), std::max(minimumWidth(), room_w));
  const int h = std::clamp(need.height() + 30, minimumHeight(), std::max(minimumHeight(), room_h));
  resize(w, h);
  // Centred, a little above the middle, never past an edge of the area.
  const int fw = w + frame.left() + frame.right(), fh = h + frame.top() + frame.bottom();
  const int x = area.x() + std::max(0, (area.width() - fw) / 2);
  // move() places the outer frame, so the frame's size is used here. With 1080 px free and a frame
  // 800 px high, y is 280 / 2 - 20 = 120; with no spare height it is 0, keeping the title bar on
  // screen.
  const int y = area.y() + std::clamp((area.height() - fh) / 2 - 20, 0, std::max(0, area.height() - fh));
  move(x, y);
}

// The first request is refused while the controller winds down; its callback sets may_close_ and
// closes again, and that second pass is accepted. Requests arriving in between are ignored, so
// abandon() isn't started twice.
void MainWindow::closeEvent(QCloseEvent* e) {
  if (may_close_) {
    e->accept();
    return;
  }
  if (closing_) {
    e->ignore();
    return;
  }
  // Only the question depends on a running test; abandon() is called either way. Answering No
  // returns before closing_ is set, so a later attempt to close asks again.
  if (ctl_->running() &&
      !opts_.prompts->ask_yes_no("Sair", "Há um teste em andamento. Deseja interromper e sair?")) {
    e->ignore();
    return;
  }
  closing_ = true;
  e->ignore();
  QPointer<MainWindow> self(this);
  ctl_->abandon([self] {
    // The callback may come after the window is gone, so the pointer is checked before anything is
    // touched.
    if (!self) return;
    self->live_->stop_monitor();
    if (auto* a = self->live_->alert_window()) a->close();
    self->may_close_ = true;
    self->close();
  });
}

}  // namespace orv
