#pragma once
// The customer's window: card, profile, intensity and resolution choices,
// live readings, progress, the coloured log and the four buttons. It
// reflects the run controller and the live view; no decision lives here.
#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/records.hpp"
#include "gpu_gui/background_work.hpp"
#include "gpu_gui/gui_options.hpp"

namespace orv {

class RunController;
class LiveView;

struct Profile {
  const char* key;
  const char* name;
  int minutes;
  const char* description;
};
const std::vector<Profile>& run_profiles();
// Key and label, in display order.
const std::vector<std::pair<const char*, const char*>>& intensity_choices();
const std::vector<const char*>& resolution_choices();

// A logo wider than 120 px keeps every k-th pixel both ways, k = width / 90.
QImage reduce_logo(const QImage& image);

// The product's choices for whatever the caller left empty: this program as
// the worker, the system's opener, message boxes, the real card list and
// sensor monitor.
GuiOptions with_defaults(GuiOptions options, QWidget* dialog_parent);

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(GuiOptions options = {});
  ~MainWindow() override;

  // The card list arrived (from the background loader).
  void set_gpus(const std::vector<GpuEntry>& gpus);
  std::optional<GpuEntry> selected_gpu() const;
  // "Iniciar teste".
  void start();
  void stop();
  // Width and height from the content, kept inside what the window's
  // screen has free (taskbars and docks excluded).
  void fit_window();
  // The same inside `area`, in the screen's logical pixels.
  void fit_window(const QRect& area);
  // The least room kept around the window for its title bar and borders,
  // whatever the system says of them before the window is shown.
  static QMargins frame_allowance();
  void log_line(const QString& text, const QString& tag = "mut");

  RunController& controller() { return *ctl_; }
  LiveView& live() { return *live_; }
  QComboBox* gpu_choice() const { return gpu_; }
  QLabel* gpu_info() const { return gpu_info_; }
  QLabel* status_label() const { return status_; }
  QProgressBar* test_bar() const { return test_bar_; }
  QProgressBar* overall_bar() const { return overall_bar_; }
  QTextEdit* log_view() const { return log_; }
  QPushButton* start_button() const { return start_btn_; }
  QPushButton* stop_button() const { return stop_btn_; }
  QPushButton* report_button() const { return report_btn_; }
  QPushButton* folder_button() const { return folder_btn_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void build();
  // The parts of build(), top to bottom.
  void build_header(QVBoxLayout* root);
  void build_card_choice(QWidget* body);
  void build_options(QWidget* body);
  void build_live_fields(QWidget* body);
  void build_progress(QWidget* body);
  void build_buttons(QVBoxLayout* root);
  void build_footer(QVBoxLayout* root);
  QWidget* card(const QString& title, QWidget*& body);
  void on_gpu_selected();
  // "Esta placa já foi testada em …" under the card choice, when it was.
  void show_card_history();
  void on_profile(int index);
  void set_buttons(bool running);
  void load_gpus();

  GuiOptions opts_;
  RunController* ctl_ = nullptr;
  LiveView* live_ = nullptr;
  std::vector<GpuEntry> gpus_;
  QImage logo_;
  int history_ticket_ = 0;
  bool closing_ = false;
  bool may_close_ = false;

  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QComboBox* gpu_ = nullptr;
  QLabel* gpu_info_ = nullptr;
  QButtonGroup* profiles_ = nullptr;
  QLabel* profile_desc_ = nullptr;
  QComboBox* intensity_ = nullptr;
  QComboBox* resolution_ = nullptr;
  std::array<QLabel*, 5> live_fields_{};
  QLabel* status_ = nullptr;
  QLabel* desc_ = nullptr;
  QProgressBar* test_bar_ = nullptr;
  QLabel* fps_ = nullptr;
  QProgressBar* overall_bar_ = nullptr;
  QLabel* overall_ = nullptr;
  QTextEdit* log_ = nullptr;
  QPushButton* start_btn_ = nullptr;
  QPushButton* stop_btn_ = nullptr;
  QPushButton* report_btn_ = nullptr;
  QPushButton* folder_btn_ = nullptr;
  // Declared last: waited for before anything above goes away.
  BackgroundWork work_;
};

// The window role: builds the application and the window, runs the event
// loop. -1 with `error` set when no display can be opened.
int gui_main(GuiOptions options, std::string& error);

}  // namespace orv
