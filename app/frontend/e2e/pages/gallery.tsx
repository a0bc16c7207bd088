// The design system's primitives on one page, under the launcher's policy.
import { Plus, Download } from "lucide-react";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../../src/index.css";
import { Spinner } from "../../src/ui/spinner";
import { ToastHost } from "../../src/ui/toastHost";
import { showToast } from "../../src/api/toasts";
import { formatBytes, useUnitSystem } from "../../src/api/units";
import { Alert, AlertDescription, AlertTitle } from "../../src/ui/alert";
import { Avatar, StatusDot } from "../../src/ui/avatar";
import { Button } from "../../src/ui/button";
import { Card, CardContent, CardHeader, CardRow, CardTitle, SectionLabel } from "../../src/ui/card";
import { Checkbox } from "../../src/ui/checkbox";
import { EmptyState } from "../../src/ui/emptyState";
import { Field } from "../../src/ui/field";
import { Input } from "../../src/ui/input";
import { PageHeader } from "../../src/ui/pageHeader";
import { Progress, ProgressRing } from "../../src/ui/progress";
import { SettingsRow, SettingsSection, SettingsSelect } from "../../src/ui/settings";
import { Switch } from "../../src/ui/switch";
import { Tab, TabBar } from "../../src/ui/tabs";
import { Badge, CountBadge, Tag } from "../../src/ui/tag";
import { DetailList, DetailRow, InitialsTile, InlineError, MonoValue } from "../../src/ui/values";

function Gallery() {
  const [units, setUnits] = useUnitSystem();
  const [on, setOn] = useState(true);
  const [ticked, setTicked] = useState(false);
  return (
    <div className="flex min-h-full flex-col">
      <PageHeader
        title="Design system"
        actions={<CountBadge>3</CountBadge>}
        tabs={
          <TabBar className="mt-4">
            <Tab active>Primitives</Tab>
            <Tab>Other</Tab>
          </TabBar>
        }
      />
      <main className="grid grid-cols-2 gap-4 p-page">
        <Card>
          <CardHeader>
            <CardTitle>Buttons</CardTitle>
            <Badge>New</Badge>
          </CardHeader>
          <CardContent className="flex flex-wrap items-center gap-2">
            <Button>
              <Plus /> Default
            </Button>
            <Button variant="secondary">Secondary</Button>
            <Button variant="ghost">Ghost</Button>
            <Button variant="link">Link</Button>
            <Button variant="action" size="action" data-testid="action">
              <Download /> Install
            </Button>
            <Button variant="action" size="action" disabled data-testid="action-disabled">
              Install
            </Button>
            <Button variant="secondary" className="p-2" data-testid="padded">
              Padded
            </Button>
          </CardContent>
          <CardRow>
            <Tag>Info</Tag>
            <Tag variant="attention">Attention</Tag>
            <Tag variant="neutral">Neutral</Tag>
            <StatusDot tone="attention" />
            <Avatar initials="ada" dot="info" />
            <InitialsTile name="Orvane Launcher" />
            <Spinner label="Loading" />
          </CardRow>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>Units</CardTitle>
          </CardHeader>
          <CardContent className="flex flex-col gap-3">
            <SectionLabel>Fifteen million bytes</SectionLabel>
            <p data-testid="size">{formatBytes(15_000_000, units)}</p>
            <MonoValue value="/games/tolmek/bin/tolmek" data-testid="mono" />
            <div className="flex gap-2">
              <Button size="sm" variant="outline" onClick={() => setUnits("decimal")}>
                Use decimal
              </Button>
              <Button size="sm" variant="outline" onClick={() => setUnits("binary")}>
                Use binary
              </Button>
            </div>
            <Progress value={62} />
            <ProgressRing percent={62} size={56} />
          </CardContent>
        </Card>
        <SettingsSection title="Settings" description="Rows, a switch and a select">
          <SettingsRow label="Pause during gameplay" control={<Switch checked={on} onCheckedChange={setOn} />} />
          <SettingsRow
            label="Channel"
            control={
              <SettingsSelect defaultValue="main">
                <option value="main">main</option>
                <option value="beta">beta</option>
              </SettingsSelect>
            }
          />
          <SettingsRow label="Agree" control={<Checkbox checked={ticked} onCheckedChange={setTicked} />} />
        </SettingsSection>
        <div className="flex flex-col gap-3">
          <Alert variant="attention">
            <AlertTitle>Disk almost full</AlertTitle>
            <AlertDescription>
              <p>Free some space before installing.</p>
            </AlertDescription>
          </Alert>
          <Field label="Install folder" hint="Where games go">
            <Input placeholder="/games" />
          </Field>
          <InlineError>Could not reach the service</InlineError>
          <DetailList>
            <DetailRow label="Version" value="0.6.37" mono />
          </DetailList>
          <EmptyState title="Nothing here" description="No games yet" />
          <Button variant="outline" onClick={() => showToast({ kind: "ok", message: "Saved" })}>
            Show a toast
          </Button>
        </div>
      </main>
      <ToastHost />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Gallery />);
