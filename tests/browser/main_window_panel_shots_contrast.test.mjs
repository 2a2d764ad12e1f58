// Pictures of the panel, the download dialog, Help and the key editor in the contrast theme, for a look by eye.
import { panelPictures } from './lib/panel-shots.mjs';

panelPictures('contrast');
